/*
 * Filters and sorts the companies of the chooser, computes its grid, wraps its chips and draws its
 * logo tiles. A CompanyLogo looks for its address in a process-wide cache, then among recent
 * failures, then among downloads under way, and starts a download if none of these settles it. The
 * download's own handler fills the cache first, and the waiting tiles read the result from there.
 * Until an image arrives, or if none does, the tile paints the initial.
 */
#include "app/shell/company_list_view.h"

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "app/data/api.h"

namespace company_list_view {

// Lower-casing comes first, so the table needs only small letters: " Clinique ÉTÉ " becomes
// "clinique ete". Names and queries both go through here, which is what makes them comparable.
QString normalize(const QString& text) {
  QString out = text.toLower().trimmed();
  static const std::pair<const char*, QChar> folds[] = {
      {"àâä", QChar('a')}, {"éèêë", QChar('e')}, {"îï", QChar('i')},
      {"ôö", QChar('o')},  {"ùûü", QChar('u')},  {"ç", QChar('c')},
  };
  for (const auto& [from, to] : folds) {
    for (QChar c : QString::fromUtf8(from)) out.replace(c, to);
  }
  return out;
}

// A company stays if its kind matches and its folded name contains the folded query. An empty
// query is contained in every name, so it filters nothing. The folded name is kept beside the
// company to avoid folding it again at each comparison of the sort.
std::vector<Company> visibleCompanies(const std::vector<Company>& companies, const QString& typeFilter,
                                      const QString& query, const std::string& recentId) {
  const QString needle = normalize(query);
  struct Entry {
    Company company;
    QString key;
  };
  std::vector<Entry> kept;
  for (const Company& c : companies) {
    bool kindOk = typeFilter == "Toutes" || typeFilter == QString::fromStdString(company::businessTypeLabel(c.type));
    QString folded = normalize(QString::fromStdString(c.name));
    if (kindOk && folded.contains(needle)) kept.push_back({c, folded});
  }
  // Stable: equal names keep the service's order.
  std::stable_sort(kept.begin(), kept.end(), [&](const Entry& a, const Entry& b) {
    // The test for an empty recentId keeps a company with an empty id from being taken for the
    // recent one.
    bool ra = !recentId.empty() && a.company.id == recentId;
    bool rb = !recentId.empty() && b.company.id == recentId;
    if (ra != rb) return ra;
    return a.key < b.key;  // UTF-16 code units
  });
  std::vector<Company> out;
  out.reserve(kept.size());
  for (auto& e : kept) out.push_back(std::move(e.company));
  return out;
}

int columnsFor(int width) {
  if (width >= 1180) return 3;
  if (width >= 760) return 2;
  return 1;
}

// Needs at least one column. The division rounds down so that the cards fit: 1180 px in 3 columns
// gives (1180 − 32) ÷ 3 = 382, with 2 px left over.
int cardWidth(int width, int columns) { return (width - (columns - 1) * kGridGap) / columns; }

QString countText(std::size_t count) {
  return QString::number(count) + " entreprise" + (count == 1 ? "" : "s");
}

QStringList typeFilters() { return {"Toutes", "Shop", "Clinique", "TavrinoShop", "Borlette"}; }

}  // namespace company_list_view

// ---------------------------------------------------------------- wrap layout

WrapLayout::WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// Frees the layout items; takeAt() returns null once the list is empty, which ends the loop. The
// widgets belong to their parent widget.
WrapLayout::~WrapLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* WrapLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Runs the same pass as setGeometry() without moving anything, so the height announced and the
// height used agree. The zero height of the rectangle does not matter, as arrange() reads only its
// width and origin.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Wide enough for the widest item on a line of its own, since the others can wrap below it.
QSize WrapLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
  // One line when there is room for it.
  int width = 0, height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += (width > 0 ? horizontal_ : 0) + hint.width();
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// A single pass places the items and tracks the tallest one of the current line, which sets where
// the next line starts.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), lineHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // QRect::right() is one less than the true edge, hence the + 1. With 100 px and a spacing of
    // 8, an item of 46 leaves x at 54: another of 46 ends at exactly 100 and stays, one of 47
    // wraps. The first item of a line is not wrapped even if too wide, which would only add an
    // empty line.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + vertical_;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + horizontal_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // y already includes the top margin, so subtracting the rectangle's origin and adding the bottom
  // margin gives the full height.
  return y + lineHeight - rect.y() + m.bottom();
}

namespace {
// A logo larger than this is not a logo; the tile keeps its initial.
constexpr qint64 kMaxLogoBytes = 8 * 1024 * 1024;
// Logos of many accounts fit well below this; past it the oldest are dropped all at once.
constexpr int kMaxKeptLogos = 256;
constexpr qint64 kRetryFailedMs = 5 * 60 * 1000;

// State shared by the tiles, keyed by address. failedAt holds readings of clock in milliseconds,
// so a change of the system time does not affect the retry delay.
struct LogoCache {
  QHash<QString, QImage> images;
  QHash<QString, QPointer<QNetworkReply>> pending;
  QHash<QString, qint64> failedAt;
  QElapsedTimer clock;
};

LogoCache& logoCache() {
  static LogoCache cache;
  if (!cache.clock.isValid()) cache.clock.start();
  return cache;
}
}  // namespace

// The order of the checks is what saves downloads: a kept image, then a failure less than five
// minutes old, then a reply to join, and a new request last. When one of the first two applies,
// reply_ stays null and loading() is false.
CompanyLogo::CompanyLogo(const Company& company, QWidget* parent)
    : QWidget(parent), initial_(initial(company.name)) {
  setFixedSize(48, 48);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!downloadable(company.logo)) return;
  address_ = QString::fromStdString(company.logo);
  LogoCache& cache = logoCache();
  if (auto kept = cache.images.constFind(address_); kept != cache.images.constEnd()) {
    image_ = *kept;
    return;
  }
  if (auto failed = cache.failedAt.constFind(address_);
      failed != cache.failedAt.constEnd() && cache.clock.elapsed() - *failed < kRetryFailedMs)
    return;
  QNetworkReply* reply = cache.pending.value(address_);
  if (!reply) reply = download(address_);
  reply_ = reply;
  connect(reply, &QNetworkReply::finished, this, &CompanyLogo::finished);
}

CompanyLogo::~CompanyLogo() {
  // The download goes on for the cache; this tile no longer listens.
  if (reply_) reply_->disconnect(this);
}

// Downloads under way are left alone and still store their result when they end. Tiles that
// already show an image keep their own.
void CompanyLogo::forgetCachedLogos() {
  LogoCache& cache = logoCache();
  cache.images.clear();
  cache.failedAt.clear();
}

QNetworkReply* CompanyLogo::download(const QString& address) {
  QNetworkRequest request{QUrl(address)};
  request.setTransferTimeout(20000);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Logos are served beside the service: trust what its client trusts.
  request.setSslConfiguration(WorkspaceApi::sslConfiguration());
  QNetworkReply* reply = network()->get(request);
  logoCache().pending.insert(address, reply);
  // Stops a large body while it is arriving. Aborting makes the reply finish with an error, so it
  // is recorded as a failure below.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxLogoBytes) reply->abort();
  });
  // Connected before any tile: the image is kept before the tiles read it.
  QObject::connect(reply, &QNetworkReply::finished, network(), [reply, address] {
    LogoCache& cache = logoCache();
    cache.pending.remove(address);
    // Deferred because the reply is still emitting finished, and the tiles' slots run after this
    // one.
    reply->deleteLater();
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
      const QByteArray data = reply->readAll();
      if (data.size() <= kMaxLogoBytes) image.loadFromData(data);
    }
    // A network error, a body over the limit and data that is not an image all end here with a
    // null image, and all wait out the retry delay.
    if (image.isNull()) {
      cache.failedAt.insert(address, cache.clock.elapsed());
      return;
    }
    if (cache.images.size() >= kMaxKeptLogos) cache.images.clear();
    cache.images.insert(address, image);
    cache.failedAt.remove(address);
  });
  return reply;
}

// Strict parsing refuses a malformed address instead of repairing it. The same test in the
// constructor leaves address_ empty for such a logo.
bool CompanyLogo::downloadable(const std::string& address) {
  if (address.empty()) return false;
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

QString CompanyLogo::initial(const std::string& name) {
  QString text = QString::fromStdString(name);
  if (text.isEmpty()) return "?";
  // A character outside the basic plane takes two UTF-16 units; cutting after the first would
  // leave half a character.
  int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(length).toUpper();
}

// The manager is a child of the application and dies with it. The QPointer then turns null, so a
// later application object gets a new manager instead of a dangling one.
QNetworkAccessManager* CompanyLogo::network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return manager;
}

// Relies on the download's handler having run first. After a failure the cache has no entry,
// value() gives a null image and the initial stays.
void CompanyLogo::finished() {
  reply_.clear();
  const QImage image = logoCache().images.value(address_);
  if (image.isNull()) return;
  image_ = image;
  update();
}

void CompanyLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xEA, 0xF5, 0xFF));
  painter.drawRoundedRect(rect(), 12, 12);
  QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
  QPainterPath clip;
  clip.addRoundedRect(inner, 8, 8);
  painter.setClipPath(clip);
  if (!image_.isNull()) {
    // Fits the whole logo without cropping: the inner square is 40 px, so a 200 by 100 image is
    // drawn at 40 by 20, centred.
    QSizeF size = QSizeF(image_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    QRectF target(inner.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    return;
  }
  QFont font = painter.font();
  font.setPixelSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x08, 0x7F, 0xBD));
  painter.drawText(inner, Qt::AlignCenter, initial_);
}
