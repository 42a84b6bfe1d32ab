#pragma once
// Pieces of the company chooser shared by its screens: the logo tile, the
// search folding and the grid's column rule.
#include <string>
#include <vector>

#include <QImage>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/data/company.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace company_list_view {

// Lower-cased, trimmed, and the French accents folded (à â ä é è ê ë î ï ô ö
// ù û ü ç); nothing else changes.
QString normalize(const QString& text);

// The companies shown for a kind filter ("Toutes" or a kind's label), a query
// and the recent company id: recent first, then by folded name.
std::vector<Company> visibleCompanies(const std::vector<Company>& companies, const QString& typeFilter,
                                      const QString& query, const std::string& recentId);

// Columns of the grid for the width available to it: 3 from 1180, 2 from 760, else 1.
int columnsFor(int width);
// Width of one card: (width − (columns − 1) × 16) ÷ columns.
int cardWidth(int width, int columns);
inline constexpr int kGridGap = 16;

// "N entreprise" with an "s" unless N is 1.
QString countText(std::size_t count);

// The kind filters in their order, "Toutes" first.
QStringList typeFilters();

}  // namespace company_list_view

// Lays its widgets out left to right and starts a new line when the next one
// does not fit (the kind filter chips of a narrow window).
class WrapLayout : public QLayout {
 public:
  WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
  ~WrapLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (only measures when `apply` is false); the height used.
  int arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int horizontal_;
  int vertical_;
};

// The company's 48 by 48 logo tile: its https logo, else the initial.
// Logos are kept per address for the whole process and a download under way
// is shared, so rebuilding the cards (a search, a refresh) neither downloads
// nor flickers again; a failed address is tried again after a few minutes.
class CompanyLogo : public QWidget {
  Q_OBJECT
 public:
  explicit CompanyLogo(const Company& company, QWidget* parent = nullptr);
  ~CompanyLogo() override;

  // Only an https address with a host is downloaded.
  static bool downloadable(const std::string& address);
  // The upper-cased first character of the name, "?" for an empty name.
  static QString initial(const std::string& name);

  bool loading() const { return !reply_.isNull(); }
  bool hasImage() const { return !image_.isNull(); }
  // Test seam: forgets every kept logo and failure.
  static void forgetCachedLogos();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QNetworkAccessManager* network();
  static QNetworkReply* download(const QString& address);
  void finished();

  QString initial_;
  QString address_;
  QImage image_;
  QPointer<QNetworkReply> reply_;
};
