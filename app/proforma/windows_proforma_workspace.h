/*
 * Declares the widget that draws the proforma workspace and runs its dialogs. The widget and its
 * state object depend on each other: the widget reads what to show through state_, and the state
 * asks for a dialog through callbacks that fillDialogs() installs. A dialog method is a coroutine,
 * so the state awaits the user's answer without blocking the event loop. The last drawn record,
 * flags and layout choices are kept beside the child widgets.
 */
#pragma once
// The proforma workspace: the bar with the proforma numbers and the search by
// number, the catalogue panel, the client box, the lines table, the totals
// and the conversion strip, with the three round buttons over its corner.
// Everything it shows comes from WindowsProformaWorkspaceState.
#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/proforma/windows_proforma_widgets.h"
#include "app/proforma/windows_proforma_workspace_state.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QTableView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ProformaCatalogueDelegate;
class ProformaCatalogueModel;

class WindowsProformaWorkspace : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsProformaWorkspace(BusinessApi api, QWidget* parent = nullptr);
  // Declared here and defined elsewhere because rows_ owns objects of Row, which is incomplete in
  // this header; destroying a unique_ptr needs the full type.
  ~WindowsProformaWorkspace() override;
  // Dereferences state_ without a test. The pointer starts null, so the reference is usable only
  // after state_ has been set and while that object lives.
  WindowsProformaWorkspaceState& state() { return *state_; }
  // The bar's "Tous les outils" asks to leave.
  std::function<void()> onBack;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Row;
  void build();
  void render();
  void renderBar();
  void renderLines();
  void renderRow(Row& row, bool idle, bool fresh);
  void renderTotals();
  void place();
  void restyle();
  void filter();
  void fillDialogs();
  // Gives back the chosen entry of the product's "units", or no value when the dialog is closed
  // without a choice.
  QCoro::Task<std::optional<Json>> unitDialog(Json product);
  QCoro::Task<std::optional<Json>> clientDialog();
  QCoro::Task<void> productInfo(Json product, bool images);
  QCoro::Task<void> printDialog(Json document);
  // The result decides whether the state announces that the mail went out.
  QCoro::Task<bool> mailDialog(Json record);
  // Without a converted reply the lines and settings are ignored and a plain sale opens.
  QCoro::Task<void> openSale(std::vector<BasketLine> lines, Json settings, std::optional<Json> converted);

  BusinessApi api_;
  std::shared_ptr<ScreenHost> host_;
  WindowsProformaWorkspaceState* state_ = nullptr;
  // bar
  QPushButton* back_ = nullptr;
  QToolButton* older_ = nullptr;
  QToolButton* newer_ = nullptr;
  std::vector<QPushButton*> numbers_;
  QToolButton* add_ = nullptr;
  QLineEdit* numberField_ = nullptr;
  QToolButton* find_ = nullptr;
  QLabel* syncLabel_ = nullptr;
  QLabel* savingLabel_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* sale_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  // working area
  QWidget* area_ = nullptr;
  QBoxLayout* areaLayout_ = nullptr;
  QWidget* catalogue_ = nullptr;
  QLineEdit* search_ = nullptr;
  QTableView* list_ = nullptr;
  ProformaCatalogueModel* model_ = nullptr;
  ProformaCatalogueDelegate* delegate_ = nullptr;
  QScrollArea* documentScroll_ = nullptr;
  QLabel* avatar_ = nullptr;
  QLabel* clientName_ = nullptr;
  QLabel* clientPhone_ = nullptr;
  QPushButton* clientButton_ = nullptr;
  QLabel* noLines_ = nullptr;
  QScrollArea* linesScroll_ = nullptr;
  QWidget* linesTable_ = nullptr;
  QGridLayout* linesGrid_ = nullptr;
  // Held through unique_ptr so that a Row keeps its address when the vector grows; a reference or
  // pointer to one stays valid until that row is removed.
  std::vector<std::unique_ptr<Row>> rows_;
  // What every row was last drawn under: a change re-renders each row.
  QString rowsRecord_;
  bool rowsIdle_ = true;
  bool rowsDiscountAllowed_ = false;
  QGridLayout* totalsGrid_ = nullptr;
  QLabel* articles_ = nullptr;
  QLabel* subtotal_ = nullptr;
  QLabel* discount_ = nullptr;
  QLabel* total_ = nullptr;
  std::vector<QWidget*> totalBoxes_;
  QWidget* globalRow_ = nullptr;
  QLabel* globalAmountLabel_ = nullptr;
  ProformaCellEdit* globalPercent_ = nullptr;
  ProformaCellEdit* globalAmount_ = nullptr;
  QPushButton* convert_ = nullptr;
  QWidget* round_ = nullptr;
  QToolButton* printRound_ = nullptr;
  QToolButton* mailRound_ = nullptr;
  QToolButton* saleRound_ = nullptr;
  std::uint64_t shownCatalogue_ = 0;
  bool listAdding_ = false;
  QString listLabel_;
  bool wide_ = true;
  bool wideTotals_ = true;
};
