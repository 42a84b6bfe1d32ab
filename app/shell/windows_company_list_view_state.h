#pragma once
// The company chooser's state (windows_company_list_view), without widgets:
// the companies, the search and kind filter, and the company opened last.
#include <functional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/company.h"

// Opens a company; answers true when that company is now open.
using CompanyOpenCallback = std::function<QCoro::Task<bool>(Company)>;

// The chooser's state, without widgets.
class WindowsCompanyListViewState : public QObject {
  Q_OBJECT
 public:
  WindowsCompanyListViewState(std::vector<Company> companies, std::string identity, CompanyOpenCallback open,
                              QObject* parent = nullptr);

  // New companies after a refresh; query, filter and recent id are kept.
  void setCompanies(std::vector<Company> companies);
  const std::vector<Company>& companies() const { return companies_; }
  const std::string& identity() const { return identity_; }

  const QString& query() const { return query_; }
  const QString& typeFilter() const { return typeFilter_; }
  const std::string& recentId() const { return recentId_; }
  void setQuery(const QString& query);
  void setTypeFilter(const QString& filter);
  void resetFilters();

  std::vector<Company> visible() const;

  // "desktop.recent-company.v1:" + the account identity.
  std::string storageKey() const;
  static QString normalize(const QString& text);

  // Reads the recent company record (nothing with an empty identity).
  QCoro::Task<void> loadRecent();
  // Opens the company through the callback and, once open, remembers it.
  QCoro::Task<void> select(Company company);

 Q_SIGNALS:
  void changed();
  // A company was chosen (before the opening is awaited).
  void chosen(const Company& company);

 private:
  std::vector<Company> companies_;
  std::string identity_;
  CompanyOpenCallback open_;
  QString query_;
  QString typeFilter_ = "Toutes";
  std::string recentId_;
};
