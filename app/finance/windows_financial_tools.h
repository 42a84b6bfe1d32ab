#pragma once
// The financial tools screen: the thin view of WindowsFinancialToolsState.
// Under the bar with "Actualiser", one scrolling column: the progress bar,
// the offline line, the error text, the resume panel of the pending request
// and the kind's view (petty cash, safes, expiries).
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/finance/windows_financial_tools_state.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WidgetScreenHost;

class WindowsFinancialTools : public QWidget {
  Q_OBJECT
 public:
  WindowsFinancialTools(BusinessApi api, QString kind, QString title, QWidget* parent = nullptr);
  ~WindowsFinancialTools() override;

  WindowsFinancialToolsState& state() const { return *state_; }
  // True while the categories stand beside the petty-cash form.
  bool categoriesBeside() const { return beside_; }

  // The modal print preview of a PDF over `context` (tests replace it).
  using Preview = std::function<QCoro::Task<void>(QWidget* context, QByteArray pdf, QString title)>;
  static Preview& preview();

  // The shared controls, for the kinds' views.
  QWidget* title(const QString& text, const QString& subtitle, const QString& icon);
  QFrame* panel(QWidget* content);
  QPushButton* button(const QString& label, std::function<void()> action, const QString& iconBody = QString());
  QWidget* field(WindowsFinancialToolsState::Field which, const QString& label, bool enabled = true,
                 bool inlineLabel = false, bool numeric = false, int width = 150);
  QWidget* table(const QStringList& headers, const std::vector<std::vector<QWidget*>>& rows,
                 const QColor& header = QColor(0x1b, 0x5e, 0x20), int minimum = 900);
  QWidget* pager(std::function<void()> next, std::function<void()> previous, const QString& label = QString());

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void render();
  void syncFields();
  QWidget* kindView();
  QWidget* pettyView();
  QWidget* vaultView();
  QWidget* expiryView();
  QWidget* cellText(const QString& value, const QColor& colour = QColor(), bool bold = false);
  QString signature() const;

  std::shared_ptr<WidgetScreenHost> host_;
  WindowsFinancialToolsState* state_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* offline_ = nullptr;
  QLabel* error_ = nullptr;
  QFrame* resume_ = nullptr;
  QPushButton* resumeButton_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> view_;
  QString drawn_;
  bool beside_ = false;
  // The inputs bound to the state's fields, made afresh with each drawing.
  std::vector<std::pair<QPointer<QLineEdit>, WindowsFinancialToolsState::Field>> edits_;
};

namespace windows_financial_tools {
// The width above which the categories stand beside the petty-cash form.
inline constexpr int kSideBySide = 950;
// The default modal preview: 900 wide and 88 % of the window's height, with
// printing and no change of page format.
QCoro::Task<void> showPreview(QWidget* context, QByteArray pdf, QString title);
}  // namespace windows_financial_tools
