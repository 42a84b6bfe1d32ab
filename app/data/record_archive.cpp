/*
 * Batches of items are stored as separate segments, each under the base key and a random id that
 * put returns and the caller must keep to find it again. Serialising and parsing run on worker
 * threads, while the table of decoded segments stays with the calling code. put and get fill that
 * table, so a repeated get needs neither store nor worker, and drop clears both places.
 */
#include "app/data/record_archive.h"

#include <atomic>
#include <map>
#include <stdexcept>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/local_store.h"
#include "app/core/secure_random.h"

namespace record_archive {

namespace {

// Atomic because the workers raise it. It is never lowered, so it gives the total of jobs started
// and not the number running.
std::atomic<int> g_jobs{0};

// Decoded segments by store key. Only the UI thread touches the table; the
// workers get and give values.
std::map<std::string, std::shared_ptr<const Segment>>& kept() {
  static std::map<std::string, std::shared_ptr<const Segment>> table;
  return table;
}

std::string dumpItems(Json items) {
  ++g_jobs;
  return items.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<const Segment> decode(std::string text, std::string (*keyOf)(const Json&)) {
  ++g_jobs;
  auto segment = std::make_shared<Segment>();
  segment->items = Json::parse(text, nullptr, false);
  // Null marks text that is not an array; get turns it into an exception on its own side.
  if (!segment->items.is_array()) return nullptr;
  for (const auto& item : segment->items) segment->keys.insert(keyOf(item));
  return segment;
}

std::shared_ptr<const Segment> indexed(Json items, std::string (*keyOf)(const Json&)) {
  auto segment = std::make_shared<Segment>();
  segment->items = std::move(items);
  for (const auto& item : segment->items) segment->keys.insert(keyOf(item));
  return segment;
}

}  // namespace

std::string segmentKey(const std::string& base, const std::string& id) { return base + "|archive|" + id; }

QCoro::Task<std::string> put(std::string base, Json items, std::string (*keyOf)(const Json&)) {
  const std::string id = secure_random::hex(12);
  const std::string key = segmentKey(base, id);
  // The worker gets a copy of the items, since they are needed again below for the decoded
  // segment.
  std::string text = co_await QtConcurrent::run(dumpItems, items);
  // The write comes before the table entry: if it throws, no segment appears in memory that the
  // store does not hold.
  co_await local_store::write(key, std::move(text));
  kept()[key] = indexed(std::move(items), keyOf);
  co_return id;
}

QCoro::Task<std::shared_ptr<const Segment>> get(std::string base, std::string id, std::string (*keyOf)(const Json&)) {
  const std::string key = segmentKey(base, id);
  auto found = kept().find(key);
  // A copy: co_return of an lvalue moves it out.
  if (found != kept().end()) co_return std::shared_ptr<const Segment>(found->second);
  std::optional<std::string> stored = co_await local_store::read(key);
  // A segment whose store write never landed holds nothing.
  if (!stored) co_return std::make_shared<const Segment>();
  std::shared_ptr<const Segment> segment = co_await QtConcurrent::run(decode, std::move(*stored), keyOf);
  if (!segment) throw std::runtime_error("Historique local illisible.");
  kept()[key] = segment;
  co_return std::shared_ptr<const Segment>(segment);
}

QCoro::Task<std::vector<std::shared_ptr<const Segment>>> all(std::string base, std::vector<std::string> ids,
                                                             std::string (*keyOf)(const Json&)) {
  std::vector<std::shared_ptr<const Segment>> segments;
  // Segments are read one after another and returned in the order of the ids. The first unreadable
  // one ends the whole call with its exception.
  for (const auto& id : ids) {
    // Awaited into a local: g++ 12 mishandles a temporary of co_await inside a call.
    std::shared_ptr<const Segment> segment = co_await get(base, id, keyOf);
    segments.push_back(std::move(segment));
  }
  co_return segments;
}

QCoro::Task<void> drop(std::string base, std::string id) {
  const std::string key = segmentKey(base, id);
  // Only the table's hold is released; a caller that still has the shared pointer can go on
  // reading the segment.
  kept().erase(key);
  co_await local_store::clear(key);
}

int workerJobs() { return g_jobs.load(); }

}  // namespace record_archive
