#pragma once
// The stock table: the header band, the counters, the kind tabs, the
// toolbar, the rows and the paging, in one vertical scroll view at most
// 1,800 px wide. The rows are virtual: only the rows inside the view are
// widgets (a few, reused as the view scrolls), so showing every row of a
// 100,000-product catalogue lays out and asks thumbnails for what is seen.
#include <memory>
#include <vector>

#include <QAbstractScrollArea>

#include "app/stock/windows_stock_workspace_state.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class StockRowWidget;

class WindowsStockWorkspace : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // The layout of the rows changes at this width of the view.
  static constexpr int kWideFrom = 1050;
  static constexpr int kMaxWidth = 1800;

  explicit WindowsStockWorkspace(QWidget* parent = nullptr);
  ~WindowsStockWorkspace() override;

  WindowsStockWorkspaceState& state() { return *state_; }
  // The row widgets shown now, top to bottom.
  std::vector<StockRowWidget*> shownRowWidgets() const;
  // The height of one row in the current layout.
  int rowHeight(std::size_t at) const;
  bool wide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void restyleCards();
  void relayout();
  void measure();
  void thumbnailReady(const QString& key);
  QWidget* buildTop();
  QWidget* buildBottom();

  WindowsStockWorkspaceState* state_ = nullptr;
  QWidget* top_ = nullptr;
  QWidget* bottom_ = nullptr;
  QLabel* trashBadge_ = nullptr;
  QLabel* statProducts_ = nullptr;
  QLabel* statLow_ = nullptr;
  QLabel* statExpiry_ = nullptr;
  QWidget* statSpacer_ = nullptr;
  QPushButton* tabProducts_ = nullptr;
  QPushButton* tabServices_ = nullptr;
  QLabel* panelTitle_ = nullptr;
  QLabel* panelHint_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* category_ = nullptr;
  QComboBox* alert_ = nullptr;
  QComboBox* sort_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* showAll_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* columns_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* paging_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* pageText_ = nullptr;

  QStringList shownCategories_;
  std::vector<std::size_t> rows_;     // positions shown, in order
  std::vector<int> offsets_;          // where each row starts under the top
  bool wideRows_ = true;
  int topHeight_ = 0;
  int bottomHeight_ = 0;
  std::vector<StockRowWidget*> pool_;
  bool laying_ = false;
};

// One row of the table, bound to one product at a time.
class StockRowWidget : public QWidget {
  Q_OBJECT
 public:
  StockRowWidget(WindowsStockWorkspaceState* state, QWidget* parent);
  void bind(std::size_t at, const Json& product, bool wide, int height);
  void showThumbnail();
  std::size_t position() const { return at_; }
  const std::string& thumbnailKey() const { return key_; }
  const StockRowFacts& facts() const { return facts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void place(bool wide, int height);
  WindowsStockWorkspaceState* state_;
  std::size_t at_ = static_cast<std::size_t>(-1);
  const Json* product_ = nullptr;
  std::string key_;
  StockRowFacts facts_;
  QAbstractButton* thumbnail_ = nullptr;
  QLabel* name_ = nullptr;
  std::vector<QLabel*> lines_;
  QLabel* stock_ = nullptr;
  QLabel* stockNote_ = nullptr;
  QLabel* price_ = nullptr;
  QLabel* usd_ = nullptr;
  std::vector<QToolButton*> actions_;
  bool wide_ = true;
};
