#pragma once
// The one JSON value type of the application: keeps member order and keeps
// integers and reals apart, which the wire formats need.
//
// Its objects are an insertion-ordered vector of members with a hash index
// beside it, so that parsing an object and finding a member cost the same per
// member whatever the object's size (a catalogue index holds one member per
// product). Small objects, the vast majority, skip the index and search their
// few members in place.
//
// A member's key is const, so std::vector would copy members, whole sub-trees
// included, each time it grows: the map grows its storage itself, copying
// only the keys and moving the values.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace json_detail {

// The members of a JSON object in insertion order, found by hash. The
// interface is the one nlohmann's basic_json asks of its object type (that of
// its own ordered_map), so the value type behaves as an ordered one does.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using Container = std::vector<value_type, Allocator>;
  using allocator_type = Allocator;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using key_compare = std::equal_to<>;

 private:
  // Heterogeneous keys (const char*, string_view): those basic_json may hand
  // over without making a key_type first.
  template <class K>
  using other_key = std::enable_if_t<
      nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value &&
          std::is_convertible_v<const std::remove_reference_t<K>&, std::string_view>,
      int>;

 public:
  IndexedMap() = default;
  explicit IndexedMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : items_(alloc) {}
  template <class It>
  IndexedMap(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }
  reverse_iterator rbegin() noexcept { return items_.rbegin(); }
  reverse_iterator rend() noexcept { return items_.rend(); }
  const_reverse_iterator rbegin() const noexcept { return items_.rbegin(); }
  const_reverse_iterator rend() const noexcept { return items_.rend(); }

  bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }
  size_type max_size() const noexcept { return items_.max_size(); }
  size_type capacity() const noexcept { return items_.capacity(); }
  void reserve(size_type n) {
    if (n > items_.capacity()) relocate(n, items_.size(), items_.size());
  }
  void clear() noexcept {
    items_.clear();
    slots_.clear();
  }
  void swap(IndexedMap& other) noexcept {
    items_.swap(other.items_);
    slots_.swap(other.slots_);
  }

  std::pair<iterator, bool> emplace(const key_type& key, T&& value) { return emplaceKey(key, std::move(value)); }
  std::pair<iterator, bool> emplace(key_type&& key, T&& value) { return emplaceKey(std::move(key), std::move(value)); }
  template <class K, other_key<K> = 0>
  std::pair<iterator, bool> emplace(K&& key, T&& value) {
    return emplaceKey(std::forward<K>(key), std::move(value));
  }

  T& operator[](const key_type& key) { return emplaceKey(key, T{}).first->second; }
  T& operator[](key_type&& key) { return emplaceKey(std::move(key), T{}).first->second; }
  template <class K, other_key<K> = 0>
  T& operator[](K&& key) {
    return emplaceKey(std::forward<K>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class K, other_key<K> = 0>
  const T& operator[](K&& key) const {
    return at(key);
  }

  T& at(const key_type& key) { return atKey(key); }
  const T& at(const key_type& key) const { return const_cast<IndexedMap*>(this)->atKey(key); }
  template <class K, other_key<K> = 0>
  T& at(K&& key) {
    return atKey(key);
  }
  template <class K, other_key<K> = 0>
  const T& at(K&& key) const {
    return const_cast<IndexedMap*>(this)->atKey(key);
  }

  iterator find(const key_type& key) { return begin() + position(key); }
  const_iterator find(const key_type& key) const { return begin() + position(key); }
  template <class K, other_key<K> = 0>
  iterator find(K&& key) {
    return begin() + position(key);
  }
  template <class K, other_key<K> = 0>
  const_iterator find(K&& key) const {
    return begin() + position(key);
  }

  size_type count(const key_type& key) const { return position(key) < size() ? 1 : 0; }
  template <class K, other_key<K> = 0>
  size_type count(K&& key) const {
    return position(key) < size() ? 1 : 0;
  }

  // Erasing keeps the order of the members left: it costs the size of the
  // object, not a lookup.
  size_type erase(const key_type& key) { return eraseKey(key); }
  template <class K, other_key<K> = 0>
  size_type erase(K&& key) {
    return eraseKey(key);
  }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto offset = first - cbegin();
    const auto removed = last - first;
    if (removed == 0) return begin() + offset;
    // Keys are const, so the members after the gap cannot be assigned down:
    // the ones left go to new storage, which an exception leaves untouched.
    relocate(items_.capacity(), static_cast<size_type>(offset), static_cast<size_type>(offset + removed));
    reindex();
    return begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    return emplaceKey(value.first, std::move(value.second));
  }
  std::pair<iterator, bool> insert(const value_type& value) { return emplaceKey(value.first, T(value.second)); }
  template <class InputIt, class = std::enable_if_t<std::is_convertible_v<
                               typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
  void insert(InputIt first, InputIt last) {
    // The first of equal keys wins, as with one insert after the other.
    for (; first != last; ++first) emplaceKey(first->first, T(first->second));
  }

  friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.items_ == b.items_; }
  friend auto operator<=>(const IndexedMap& a, const IndexedMap& b) { return a.items_ <=> b.items_; }
  friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.items_ < b.items_; }

 private:
  // Up to this many members a search in place beats hashing the key.
  static constexpr size_type kLinearLimit = 8;
  static constexpr std::uint32_t kEmpty = 0;

  // One cell of the open-addressed index: the member's position plus one
  // (0 for an empty cell) and the low bits of its key's hash.
  struct Slot {
    std::uint32_t position = kEmpty;
    std::uint32_t hash = 0;
  };

  template <class K>
  static std::size_t hashOf(const K& key) {
    return std::hash<std::string_view>{}(std::string_view(key));
  }

  // The position of the key's member, or size() when it has none.
  template <class K>
  size_type position(const K& key) const {
    if (slots_.empty()) {
      for (size_type i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return i;
      return items_.size();
    }
    const std::size_t hash = hashOf(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t cell = hash & mask;; cell = (cell + 1) & mask) {
      const Slot& slot = slots_[cell];
      if (slot.position == kEmpty) return items_.size();
      if (slot.hash == static_cast<std::uint32_t>(hash) && items_[slot.position - 1].first == key)
        return slot.position - 1;
    }
  }

  template <class K>
  std::pair<iterator, bool> emplaceKey(K&& key, T&& value) {
    const size_type found = position(key);
    if (found < items_.size()) return {begin() + found, false};
    if (items_.size() == items_.capacity()) {
      // The new member is taken out first: the key or value may live in this
      // very object, which growing moves.
      key_type newKey(std::forward<K>(key));
      T newValue(std::move(value));
      relocate(items_.empty() ? 1 : 2 * items_.capacity(), items_.size(), items_.size());
      items_.emplace_back(std::move(newKey), std::move(newValue));
    } else {
      items_.emplace_back(std::forward<K>(key), std::move(value));
    }
    if (!slots_.empty() && items_.size() * 2 <= slots_.size())
      place(items_.size() - 1, hashOf(items_.back().first));
    else if (items_.size() > kLinearLimit)
      reindex();
    return {std::prev(end()), true};
  }

  template <class K>
  T& atKey(const K& key) {
    const size_type found = position(key);
    if (found == items_.size()) throw std::out_of_range("key not found");
    return items_[found].second;
  }

  template <class K>
  size_type eraseKey(const K& key) {
    const size_type found = position(key);
    if (found == items_.size()) return 0;
    erase(cbegin() + static_cast<difference_type>(found));
    return 1;
  }

  // Moves the members to storage of the given capacity, leaving out those in
  // [skipFirst, skipLast). Only the keys are copied; should one copy throw,
  // the values already moved go back and the object is as it was.
  void relocate(size_type capacity, size_type skipFirst, size_type skipLast) {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);
    Container moved(items_.get_allocator());
    moved.reserve(capacity);
    size_type from = 0;
    try {
      for (; from < items_.size(); ++from) {
        if (from == skipFirst) from = skipLast;
        if (from == items_.size()) break;
        moved.emplace_back(items_[from].first, std::move(items_[from].second));
      }
    } catch (...) {
      for (size_type i = 0, back = 0; i < moved.size(); ++i, ++back) {
        if (back == skipFirst) back = skipLast;
        items_[back].second = std::move(moved[i].second);
      }
      throw;
    }
    items_.swap(moved);
  }

  void place(size_type index, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t cell = hash & mask;
    while (slots_[cell].position != kEmpty) cell = (cell + 1) & mask;
    slots_[cell] = Slot{static_cast<std::uint32_t>(index + 1), static_cast<std::uint32_t>(hash)};
  }

  // Rebuilds the index for the members as they stand, at most half full.
  void reindex() {
    if (items_.size() <= kLinearLimit) {
      slots_.clear();
      return;
    }
    std::size_t cells = 16;
    while (cells < items_.size() * 2) cells *= 2;
    // A grown index doubles, so rebuilding on growth stays linear overall.
    if (slots_.size() > cells) cells = slots_.size();
    slots_.assign(cells, Slot{});
    for (size_type i = 0; i < items_.size(); ++i) place(i, hashOf(items_[i].first));
  }

  Container items_;
  std::vector<Slot> slots_;
};

}  // namespace json_detail

using Json = nlohmann::basic_json<json_detail::IndexedMap>;
