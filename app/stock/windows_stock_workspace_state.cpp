/*
 * Turns the stock page's product list and the user's choices into row positions, counters, row
 * texts and thumbnails. setInputs() rebuilds the per-list facts, the search index and the sort
 * orders when the list pointer changes, while the controls just mark the listed rows stale and
 * emit changed(). filtered() then remakes those rows when they are next read, and the paging, the
 * row copies and action() all go through it. Positions index the current product list, so none may
 * be kept across a change of list. fetch() and action() are coroutines that can resume after this
 * object is gone.
 */
#include "app/stock/windows_stock_workspace_state.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include <QByteArray>
#include <QRegularExpression>
#include <QTimeZone>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/business_api.h"
#include "app/data/store_record.h"

using store_record::member;

namespace {

// Stands for "no expiration" in the flat vector. It must be tested before any comparison: as the
// smallest qint64 it would pass as long expired.
constexpr qint64 kNone = LLONG_MIN;

std::string text(const Json& value) { return catalog_cache::textOf(value); }

QString qtext(const Json& value) { return QString::fromStdString(text(value)); }

// "alert_days" as whole days, cut toward zero.
qint64 alertDaysOf(const Json& product) {
  // The finite test comes before the cast because converting NaN to an integer is undefined. The
  // clamp keeps the cast and later addDays() calls within a million days; 2.9 gives 2 and -0.5
  // gives 0.
  const double days = business_api::number(member(product, "alert_days"));
  if (!std::isfinite(days)) return 0;
  return static_cast<qint64>(std::trunc(std::clamp(days, -1.0e6, 1.0e6)));
}

// Crops around the centre, then shrinks. A 300x200 image is cut to 200x200 from x = 50, y = 0 and
// scaled to 120x120; a crop of 120 or less keeps its size.
QImage squared(const QImage& image) {
  const int side = std::min(image.width(), image.height());
  QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  return side > 120 ? square.scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : square;
}

}  // namespace

WindowsStockWorkspaceState::WindowsStockWorkspaceState(QObject* parent) : QObject(parent) {}

WindowsStockWorkspaceState::~WindowsStockWorkspaceState() = default;

bool WindowsStockWorkspaceState::isService(const Json& product) { return member(product, "service") == Json(true); }

// Only an explicit false in "tracked" exempts a product, so a null field still counts as tracked.
// The limit is inclusive: quantity 5 with limit 5 is low, and so is 0 with 0.
bool WindowsStockWorkspaceState::low(const Json& product) {
  if (isService(product) || member(product, "tracked") == Json(false)) return false;
  return business_api::number(member(product, "quantity")) <= business_api::number(member(product, "limit"));
}

std::optional<qint64> WindowsStockWorkspaceState::expirationInstant(const Json& value) {
  // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the zone. The zone sits inside
  // the optional time part, so a date followed directly by "Z" does not match.
  static const QRegularExpression iso(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?"
      "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
  const QString raw = qtext(value).trimmed();
  if (raw.isEmpty()) return std::nullopt;
  const QRegularExpressionMatch m = iso.match(raw);
  if (!m.hasMatch()) return std::nullopt;
  // The pattern checks digit counts, not ranges, so 2024-02-30 gets this far and is rejected by
  // isValid().
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  QTime time(0, 0);
  if (m.capturedLength(4) > 0) {
    int ms = 0;
    // The fraction is cut or padded to three digits: ".5" becomes "500" and gives 500 ms,
    // ".123456" gives 123. Without the padding ".5" would mean 5 ms.
    if (m.capturedLength(7) > 0) ms = m.captured(7).left(3).leftJustified(3, '0').toInt();
    // Absent seconds leave group 6 empty, which toInt() turns into 0.
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return std::nullopt;
  }
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time).toMSecsSinceEpoch();
  int offset = 0;
  if (zone != "Z" && zone != "z") {
    QString digits = zone.mid(1);
    // Dropping the colon makes "+05:30" and "+0530" alike: 5 * 3600 + 30 * 60 = 19800 seconds. The
    // sign is applied last so that it covers the minutes too: "-03:30" gives -12600.
    digits.remove(':');
    offset = digits.left(2).toInt() * 3600 + (digits.size() >= 4 ? digits.mid(2, 2).toInt() * 60 : 0);
    if (zone.startsWith('-')) offset = -offset;
  }
  return QDateTime(date, time, QTimeZone(offset)).toMSecsSinceEpoch();
}

// A date already past is near as well, and text that does not parse never is. With 7 alert days at
// 09:00 on 10 May the limit is 09:00 on 17 May, so a bare date of 17 May (local midnight) is near
// and 18 May is not.
bool WindowsStockWorkspaceState::expiry(const Json& product, const QDateTime& now) {
  const std::optional<qint64> at = expirationInstant(member(product, "expiration"));
  if (!at) return false;
  return *at < now.addDays(alertDaysOf(product)).toMSecsSinceEpoch();
}

StockRowFacts WindowsStockWorkspaceState::product(const Json& p, const QString& currency, const QDateTime& now) {
  StockRowFacts row;
  row.name = qtext(member(p, "name"));
  const QString category = qtext(member(p, "category"));
  row.category = category.isEmpty() ? QStringLiteral("Sans catégorie") : category;
  const QString code = qtext(member(p, "code"));
  // The code is appended after the fallback too, as in "Sans catégorie · A12".
  if (!code.isEmpty()) row.category += QStringLiteral(" · ") + code;
  const QString details = qtext(member(p, "details"));
  if (!details.isEmpty()) row.details << details;
  const QString location = qtext(member(p, "location"));
  if (!location.isEmpty()) row.details << QStringLiteral("Emplacement : ") + location;
  // The raw text is shown even when it does not parse as a date; expiryNear then stays false.
  const QString expiration = qtext(member(p, "expiration"));
  if (!expiration.isEmpty()) row.expiration = QStringLiteral("Expiration : ") + expiration;
  row.expiryNear = expiry(p, now);
  row.service = isService(p);
  row.tracked = !row.service && member(p, "tracked") != Json(false);
  row.low = low(p);
  if (row.tracked) {
    row.stock = QString::fromStdString(business_api::quantity(member(p, "quantity")));
    row.stockNote = row.low ? QStringLiteral("Stock faible") : QStringLiteral("En stock");
  } else {
    row.stock = QStringLiteral("∞");
    row.stockNote = QStringLiteral("Sans suivi");
  }
  row.price = QString::fromStdString(business_api::amount(member(p, "price"))) + ' ' + currency;
  const Json& usd = member(p, "usd");
  if (business_api::number(usd) > 0) row.usd = QStringLiteral("US ") + QString::fromStdString(business_api::amount(usd));
  // An untracked product can still take an entry, but a "move" needs a tracked quantity. A tracked
  // product thus gets six actions, an untracked one five and a service four.
  if (!row.service) row.actions.push_back({QStringLiteral("entry"), QStringLiteral("Entrée de stock")});
  if (row.tracked) row.actions.push_back({QStringLiteral("move"), QStringLiteral("Sortie / correction")});
  row.actions.push_back({QStringLiteral("edit"), QStringLiteral("Modifier ") + row.name});
  row.actions.push_back({QStringLiteral("history"), QStringLiteral("Historique des quantités")});
  row.actions.push_back({QStringLiteral("sales"), QStringLiteral("Ventes de ") + row.name});
  row.actions.push_back({QStringLiteral("delete"), QStringLiteral("Retirer du catalogue")});
  return row;
}

void WindowsStockWorkspaceState::setInputs(Inputs inputs) {
  // A null list becomes an empty array because products() and rebuildFacts() dereference the
  // pointer without a test.
  if (!inputs.products) inputs.products = std::make_shared<const Json>(Json::array());
  // Compares pointers, not contents, so an equal list in a new object counts as another one. It
  // must run before the move below replaces inputs_.
  const bool another = inputs.products != inputs_.products;
  inputs_ = std::move(inputs);
  if (another) {
    thumbnails_.clear();
    // Fetches started for the previous list compare their generation with this one and no longer
    // announce their thumbnails.
    ++generation_;
    rebuildFacts();
  }
  filteredValid_ = false;
  emit changed();
}

// Fills parallel vectors in one pass. Each iteration must push exactly one entry to each vector,
// since position i in any of them means row i of the list. A value that is not an array yields no
// rows.
void WindowsStockWorkspaceState::rebuildFacts() {
  const Json& list = *inputs_.products;
  Facts facts;
  const std::size_t n = list.is_array() ? list.size() : 0;
  facts.kinds.reserve(n);
  facts.lowFlags.reserve(n);
  facts.expirations.reserve(n);
  facts.alertDays.reserve(n);
  facts.categoryOf.reserve(n);
  facts.lines.reserve(n);
  // The set drops duplicates and sorts by UTF-8 bytes, so "Épicerie" comes after "Viande".
  std::set<std::string> categories;
  for (std::size_t i = 0; i < n; ++i) {
    const Json& p = list[i];
    const bool service = isService(p);
    const bool isLow = low(p);
    facts.kinds.push_back(service ? 1 : 0);
    facts.lowFlags.push_back(isLow ? 1 : 0);
    if (!service) ++facts.products;
    if (isLow) ++facts.lows;
    const Json& expiration = member(p, "expiration");
    std::optional<qint64> at;
    if (!expiration.is_null()) at = expirationInstant(expiration);
    facts.expirations.push_back(at ? *at : kNone);
    facts.alertDays.push_back(at ? alertDaysOf(p) : 0);
    std::string category = text(member(p, "category"));
    if (!category.empty()) categories.insert(category);
    facts.categoryOf.push_back(std::move(category));
    int lines = 1;
    // The category line always counts, so the total runs from 1 to 4: a product with a location
    // and an expiration but no details has 3.
    for (const char* name : {"details", "location", "expiration"}) lines += text(member(p, name)).empty() ? 0 : 1;
    facts.lines.push_back(static_cast<std::uint8_t>(lines));
  }
  for (const std::string& c : categories) facts.categories << QString::fromStdString(c);
  facts_ = std::move(facts);
  // The index and the orders come from the same list as the facts, which keeps their positions
  // interchangeable. The searched rows must be dropped even if the search text is unchanged,
  // because they point into the old list.
  index_ = catalog_cache::CatalogSearch(list);
  orders_ = image_catalogue_sort::Orders(list);
  searchedValid_ = false;
  expiryCountValid_ = false;
}

// Applies the same rule as expiry() to the stored facts. The limits map holds one computed instant
// per distinct number of alert days, so rows sharing a value share one addDays() call. It belongs
// to a single pass, as its entries depend on now.
bool WindowsStockWorkspaceState::nearAt(std::size_t at, qint64, const QDateTime& now,
                                        std::map<qint64, qint64>& limits) const {
  const qint64 expiration = facts_.expirations[at];
  if (expiration == kNone) return false;
  const qint64 days = facts_.alertDays[at];
  auto limit = limits.find(days);
  if (limit == limits.end()) limit = limits.emplace(days, now.addDays(days).toMSecsSinceEpoch()).first;
  return expiration < limit->second;
}

int WindowsStockWorkspaceState::expiryCount() {
  const QDateTime now = app_clock::nowLocal();
  const qint64 nowMs = now.toMSecsSinceEpoch();
  // Counted again for another list or once the minute has turned.
  if (expiryCountValid_ && nowMs / 60000 == expiryCountAt_ / 60000) return expiryCount_;
  std::map<qint64, qint64> limits;
  int count = 0;
  for (std::size_t i = 0; i < facts_.expirations.size(); ++i) count += nearAt(i, nowMs, now, limits) ? 1 : 0;
  expiryCount_ = count;
  expiryCountAt_ = nowMs;
  expiryCountValid_ = true;
  return count;
}

// Until a tab is chosen, the larger group wins and a tie goes to the products, as does an empty
// catalogue. The answer can therefore change with a new list.
QString WindowsStockWorkspaceState::selectedKind() const {
  if (!kind_.isEmpty()) return kind_;
  const int services = serviceCount();
  return facts_.products < services ? QStringLiteral("services") : QStringLiteral("products");
}

// Returns a reference to a member that a later call may refill, so a caller that keeps the rows
// must copy them.
const std::vector<std::size_t>& WindowsStockWorkspaceState::filtered() {
  const QDateTime now = app_clock::nowLocal();
  const qint64 nowMs = now.toMSecsSinceEpoch();
  // Expirations come near as time goes on: the list is made again once the
  // minute has turned.
  if (filteredValid_ && nowMs / 60000 == filteredAt_ / 60000) return filtered_;
  const std::string text = search_.toStdString();
  // The search depends on the text and the list alone; a change of tab, filter or sort reuses its
  // result.
  if (!searchedValid_ || text != searchedText_) {
    searched_ = index_.find(text);
    searchedText_ = text;
    searchedValid_ = true;
  }
  const std::size_t n = facts_.kinds.size();
  const std::uint8_t wantService = selectedKind() == "services" ? 1 : 0;
  const std::string category = category_.toStdString();
  // Matches are marked by position and then collected by walking the chosen order, which avoids a
  // sort. Hits 0, 2 and 5 under the order 5, 4, 3, 2, 1, 0 come out as 5, 2, 0.
  std::vector<std::uint8_t> keep(n, 0);
  std::map<qint64, qint64> limits;
  std::size_t kept = 0;
  // Compared once, not per row: a pass over 100,000 rows is the whole budget
  // of a keystroke.
  const bool lowOnly = alert_ == QLatin1String("low");
  const bool expiryOnly = alert_ == QLatin1String("expiry");
  for (std::size_t at : searched_) {
    if (at >= n || facts_.kinds[at] != wantService) continue;
    if (!category.empty() && facts_.categoryOf[at] != category) continue;
    if (lowOnly && !facts_.lowFlags[at]) continue;
    if (expiryOnly && !nearAt(at, nowMs, now, limits)) continue;
    keep[at] = 1;
    ++kept;
  }
  filtered_.clear();
  filtered_.reserve(kept);
  for (std::size_t at : orders_.of(sort_)) {
    if (at < n && keep[at]) filtered_.push_back(at);
  }
  filteredValid_ = true;
  filteredAt_ = nowMs;
  filteredCopies_.reset();
  return filtered_;
}

std::shared_ptr<const Json> WindowsStockWorkspaceState::filteredRows() {
  // This call must precede the test of the copies, because it discards them when it remakes the
  // list.
  const std::vector<std::size_t>& rows = filtered();
  if (filteredCopies_) return filteredCopies_;
  Json copies = Json::array();
  copies.get_ref<Json::array_t&>().reserve(rows.size());
  for (std::size_t at : rows) copies.push_back((*inputs_.products)[at]);
  filteredCopies_ = std::make_shared<const Json>(std::move(copies));
  return filteredCopies_;
}

int WindowsStockWorkspaceState::pageCount() {
  const std::size_t rows = filtered().size();
  // Rounds up: 40 rows make 2 pages and 41 make 3. No rows give 0, raised to 1 below so that the
  // upper bound in shownPage() is never negative.
  const std::size_t pages = (rows + kPageSize - 1) / kPageSize;
  return static_cast<int>(std::clamp<std::size_t>(pages, 1, kMaxPages));
}

// Clamps on reading and leaves pageIndex_ alone: index 4 with three pages shows page 2, and shows
// page 4 again once there are enough rows.
int WindowsStockWorkspaceState::shownPage() { return std::clamp(pageIndex_, 0, pageCount() - 1); }

std::vector<std::size_t> WindowsStockWorkspaceState::shownRows() {
  const std::vector<std::size_t>& rows = filtered();
  if (showAll_) return rows;
  // With 45 rows, page 2 covers positions 40 up to but not including 45.
  const std::size_t from = static_cast<std::size_t>(shownPage()) * kPageSize;
  if (from >= rows.size()) return {};
  const std::size_t to = std::min(rows.size(), from + kPageSize);
  return std::vector<std::size_t>(rows.begin() + static_cast<std::ptrdiff_t>(from),
                                  rows.begin() + static_cast<std::ptrdiff_t>(to));
}

QString WindowsStockWorkspaceState::shownCategory() const {
  return facts_.categories.contains(category_) ? category_ : QString();
}

std::optional<QString> WindowsStockWorkspaceState::trashBadge() const {
  const Json& counts = member(inputs_.settings, "stock_counts");
  // The key is tested first because operator[] on a const object cannot add a missing one. A
  // present but empty text stays distinct from no badge.
  if (!counts.is_object() || !counts.contains("trash")) return std::nullopt;
  return qtext(counts["trash"]);
}

QString WindowsStockWorkspaceState::currency() const {
  const Json& c = member(inputs_.settings, "currency");
  return c.is_null() ? QStringLiteral("HTG") : qtext(c);
}

// The flag is cleared before the signal, since a directly connected slot may call filtered() at
// once.
void WindowsStockWorkspaceState::touched(bool resetPage) {
  if (resetPage) pageIndex_ = 0;
  filteredValid_ = false;
  emit changed();
}

void WindowsStockWorkspaceState::setSearch(QString value) {
  search_ = std::move(value);
  touched(true);
}

void WindowsStockWorkspaceState::chooseKind(QString kind) {
  kind_ = std::move(kind);
  touched(true);
}

void WindowsStockWorkspaceState::chooseCategory(QString category) {
  category_ = std::move(category);
  touched(true);
}

void WindowsStockWorkspaceState::chooseAlert(QString alert) {
  alert_ = std::move(alert);
  touched(true);
}

void WindowsStockWorkspaceState::chooseSort(std::string sort) {
  sort_ = sort.empty() ? std::string("newest") : std::move(sort);
  touched(true);
}

void WindowsStockWorkspaceState::toggleShowAll() {
  // Only the slice taken by shownRows() changes, so the listed rows stay valid.
  showAll_ = !showAll_;
  emit changed();
}

// Steps from the page shown, not the stored index. With index 9 and three pages, page 2 is shown
// and this goes to 1; stepping from 9 would appear to do nothing.
void WindowsStockWorkspaceState::previousPage() { setPageIndex(shownPage() - 1); }

void WindowsStockWorkspaceState::nextPage() { setPageIndex(shownPage() + 1); }

void WindowsStockWorkspaceState::setPageIndex(int index) {
  pageIndex_ = std::max(0, index);
  emit changed();
}

// The revision is part of the key, so a new revision of a product asks for its images again.
std::string WindowsStockWorkspaceState::thumbnailKey(const Json& product) {
  auto part = [](const Json& value) { return value.is_null() ? std::string("null") : text(value); };
  return part(member(product, "id")) + ":" + part(member(product, "revision"));
}

std::shared_ptr<const WindowsStockWorkspaceState::Thumbnail> WindowsStockWorkspaceState::thumbnail(
    const Json& product) {
  const std::string key = thumbnailKey(product);
  auto it = thumbnails_.find(key);
  if (it != thumbnails_.end()) return it->second;
  auto slot = std::make_shared<Thumbnail>();
  // The slot is stored before fetch() starts, so further calls for this key share it instead of
  // asking again. fetch() later fills this same object in place.
  thumbnails_.emplace(key, slot);
  if (!loadImages) {
    slot->look = Thumbnail::Look::Picture;
    return slot;
  }
  ++thumbnailRequests_;
  fetch(key, product, slot, generation_);
  return slot;
}

// The parameters are taken by value so that the coroutine owns them while suspended; references
// could dangle by the time the answer arrives.
QCoro::Task<void> WindowsStockWorkspaceState::fetch(std::string key, Json product, std::shared_ptr<Thumbnail> slot,
                                                    std::uint64_t generation) {
  auto guard = receiverGuard(this);
  // The callback is copied because this object may be destroyed during the wait. After it, members
  // are reached through the guard alone.
  auto load = loadImages;
  Thumbnail::Look look = Thumbnail::Look::Picture;
  QImage image;
  try {
    const Json reply = co_await load(std::move(product));
    const Json& images = member(reply, "images");
    if (images.is_array() && !images.empty()) {
      // The first image is the fallback when none is marked primary. The pointer refers into reply
      // and must not be used outside this block.
      const Json* chosen = &images.front();
      for (const Json& candidate : images) {
        const Json& primary = member(candidate, "primary");
        if (primary == Json(true) || (primary.is_number() && primary == Json(1))) {
          chosen = &candidate;
          break;
        }
      }
      const Json& data = member(*chosen, "data");
      const QByteArray encoded = data.is_string() ? QByteArray::fromStdString(data.get<std::string>()) : QByteArray();
      // With this option an invalid character fails the whole decoding instead of being skipped,
      // and the thumbnail becomes Broken.
      const QByteArray::FromBase64Result decoded =
          QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
      QImage picture;
      if (decoded && !decoded.decoded.isEmpty()) picture = QImage::fromData(decoded.decoded);
      if (picture.isNull()) {
        look = Thumbnail::Look::Broken;
      } else {
        look = Thumbnail::Look::Image;
        image = squared(picture);
      }
    }
  } catch (...) {
    // A failed answer shows the picture icon.
  }
  // The slot is shared, so it is filled even if the list has changed or this object is gone; just
  // the signal depends on those. Filling comes first so that receivers read the final look.
  slot->look = look;
  slot->image = image;
  if (guard && guard->generation_ == generation) emit guard->thumbnailReady(QString::fromStdString(key));
}

QCoro::Task<void> WindowsStockWorkspaceState::action(QString mode, std::optional<Json> product) {
  auto guard = receiverGuard(this);
  // The offset and the rows are taken before the wait, as the handler may change the list or the
  // scrolling. The rows cover all pages of the filtered list.
  const int offset = scrollOffset ? scrollOffset() : 0;
  std::shared_ptr<const Json> rows = filteredRows();
  auto run = onAction;
  if (run) co_await run(std::move(mode), std::move(product), std::move(rows));
  if (guard && guard->restoreScroll) guard->restoreScroll(offset);
}
