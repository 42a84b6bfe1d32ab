#include "app/shell/company_list_view.h"

#include <algorithm>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "app/data/api.h"

namespace company_list_view {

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

int cardWidth(int width, int columns) { return (width - (columns - 1) * kGridGap) / columns; }

QString countText(std::size_t count) {
  return QString::number(count) + " entreprise" + (count == 1 ? "" : "s");
}

QStringList typeFilters() { return {"Toutes", "Shop", "Clinique", "TavrinoShop", "Borlette"}; }

}  // namespace company_list_view

namespace {
// A logo larger than this is not a logo; the tile keeps its initial.
constexpr qint64 kMaxLogoBytes = 8 * 1024 * 1024;
}  // namespace

CompanyLogo::CompanyLogo(const Company& company, QWidget* parent)
    : QWidget(parent), initial_(initial(company.name)) {
  setFixedSize(48, 48);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!downloadable(company.logo)) return;
  QNetworkRequest request(QUrl(QString::fromStdString(company.logo)));
  request.setTransferTimeout(20000);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Logos are served beside the service: trust what its client trusts.
  request.setSslConfiguration(WorkspaceApi::sslConfiguration());
  reply_ = network()->get(request);
  connect(reply_.data(), &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
    if (received > kMaxLogoBytes && reply_) reply_->abort();
  });
  connect(reply_.data(), &QNetworkReply::finished, this, &CompanyLogo::finished);
}

CompanyLogo::~CompanyLogo() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

bool CompanyLogo::downloadable(const std::string& address) {
  if (address.empty()) return false;
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

QString CompanyLogo::initial(const std::string& name) {
  QString text = QString::fromStdString(name);
  if (text.isEmpty()) return "?";
  int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(length).toUpper();
}

QNetworkAccessManager* CompanyLogo::network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return manager;
}

void CompanyLogo::finished() {
  QNetworkReply* reply = reply_.data();
  reply_.clear();
  if (!reply) return;
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) return;
  QByteArray data = reply->readAll();
  if (data.size() > kMaxLogoBytes) return;
  QImage image;
  if (image.loadFromData(data)) {
    image_ = image;
    update();
  }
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
