#pragma once
// The company chooser shown between the sign-in and the workspace: search,
// kind chips and a grid of company cards with the company opened last first.
// It only chooses and refreshes; the flow opens the chosen company.
#include <functional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/data/company.h"
#include "app/shell/windows_company_list_view_state.h"

class QLabel;
class QLineEdit;
class QAction;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

class CompanyCard;
class CompanyGrid;

class WindowsCompanyListView : public QWidget {
  Q_OBJECT
 public:
  WindowsCompanyListView(std::vector<Company> companies, std::string identity, CompanyOpenCallback open,
                         std::function<void()> refresh, QWidget* parent = nullptr);

  WindowsCompanyListViewState* state() const { return state_; }
  // A refresh of the account's companies keeps the search and the filter.
  void setCompanies(std::vector<Company> companies);

  // Columns of the grid at its present width (0 while no card is shown).
  int columns() const;
  int gridWidth() const;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void restyle();
  void refreshBody();
  void updatePadding();

  WindowsCompanyListViewState* state_;
  std::function<void()> refresh_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* overline_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* lead_ = nullptr;
  QToolButton* refreshButton_ = nullptr;
  QFrame* countPill_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* countIcon_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* clearAction_ = nullptr;
  QAction* searchAction_ = nullptr;
  QList<QToolButton*> chips_;
  QWidget* body_ = nullptr;  // the grid or the empty state
  QVBoxLayout* bodyLayout_ = nullptr;
  CompanyGrid* grid_ = nullptr;
  QFrame* note_ = nullptr;
  bool styling_ = false;
};
