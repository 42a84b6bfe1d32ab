#pragma once
// The finance journal screen: the thin view of WindowsFinancePageState, top
// to bottom in one scrolling column (bar, progress, message, offline line,
// resume panel, the kind's summary, the correction or entry form, the day
// bar and the history table with its pager and prints).
#include <memory>

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/finance/windows_finance_page_state.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QVBoxLayout;
class QBoxLayout;
class WidgetScreenHost;

namespace windows_finance_page {
// The entry area's width from which the reasons panel stands beside the form.
inline constexpr int kSideBySide = 950;
// The room the small printout's dialog leaves on each side of a narrow window.
inline constexpr int kDialogMargin = 16;

// The rows of the shown page, read from the state on demand.
class JournalModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit JournalModel(WindowsFinancePageState* state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void refresh();

 private:
  WindowsFinancePageState* state_;
  std::vector<Json> rows_;
};
}  // namespace windows_finance_page

class WindowsFinancePage : public QWidget {
  Q_OBJECT
 public:
  WindowsFinancePage(BusinessApi api, QString kind, QString title, QWidget* parent = nullptr);
  ~WindowsFinancePage() override;

  WindowsFinancePageState& state() const { return *state_; }
  // True while the reasons panel stands beside the form.
  bool reasonsBeside() const { return beside_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Field = WindowsFinancePageState::Field;
  void build();
  void render();
  void renderForm();
  void renderTable();
  void placeEntry();
  void applyAccent();
  QLineEdit* makeEdit(Field field, const QString& hint, bool numeric, const QString& name);
  QCoro::Task<std::optional<QDate>> pickDay(QDate current, QDate first, QDate last);
  QCoro::Task<void> showReport(Json document);

  std::shared_ptr<WidgetScreenHost> host_;
  WindowsFinancePageState* state_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* message_ = nullptr;
  QString messageShown_;
  QLabel* offline_ = nullptr;
  QFrame* resume_ = nullptr;
  QPushButton* resumeButton_ = nullptr;
  QFrame* totalPanel_ = nullptr;
  QLabel* totalValue_ = nullptr;
  QFrame* dayPanel_ = nullptr;
  QLabel* dayValue_ = nullptr;
  QFrame* declaration_ = nullptr;
  QLabel* declarationText_ = nullptr;
  QFrame* correction_ = nullptr;
  QVBoxLayout* correctionBody_ = nullptr;
  QPushButton* cancelCorrection_ = nullptr;
  QWidget* entry_ = nullptr;
  QBoxLayout* entryLayout_ = nullptr;
  QFrame* reasons_ = nullptr;
  QWidget* reasonList_ = nullptr;
  QVBoxLayout* reasonItems_ = nullptr;
  QFrame* form_ = nullptr;
  QLabel* formTitle_ = nullptr;
  QLabel* formSubtitle_ = nullptr;
  QPushButton* formDay_ = nullptr;
  QLabel* baseLabel_ = nullptr;
  QLineEdit* base_ = nullptr;
  QLineEdit* usd_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* note_ = nullptr;
  QLineEdit* rate_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* day_ = nullptr;
  QPushButton* allDates_ = nullptr;
  QFrame* history_ = nullptr;
  QPushButton* printStandard_ = nullptr;
  QPushButton* printSmall_ = nullptr;
  QScrollArea* tableScroll_ = nullptr;
  QTableView* table_ = nullptr;
  windows_finance_page::JournalModel* model_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* previous_ = nullptr;
  QLabel* pagerLabel_ = nullptr;
  QPushButton* next_ = nullptr;
  QList<QPointer<QWidget>> rowWidgets_;
  QList<QPointer<QLineEdit>> inline_;
  bool beside_ = false;
  QString tableKey_;
  QString reasonsKey_;
  QColor accent_;
};
