#pragma once
// Pieces of the company chooser shared by its screens: the logo tile, the
// search folding and the grid's column rule.
#include <string>
#include <vector>

#include <QImage>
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

// The company's 48 by 48 logo tile: its https logo, else the initial.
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QNetworkAccessManager* network();
  void finished();

  QString initial_;
  QImage image_;
  QPointer<QNetworkReply> reply_;
};
