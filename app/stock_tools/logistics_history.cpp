/*
 * Builds the usage history window and redraws it from LogisticsHistoryState. Button clicks go to
 * the state, which loads pages and emits changed(), and render() then copies its rows, error and
 * permissions into the widgets. The state opens the editor through a callback installed here, so
 * it needs no widget code. The callback and the connections are in place before the first load
 * starts.
 */
#include "app/stock_tools/logistics_history.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/stock_tools/logistics_editor.h"
#include "app/stock_tools/logistics_history_state.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"

namespace {
using windows_desktop_style::ButtonKind;

// Measures the top-level window around the context, with 1280 as the fallback when there is none.
int windowWidth(QWidget* context) { return context && context->window() ? context->window()->width() : 1280; }
int windowHeight(QWidget* context) { return context && context->window() ? context->window()->height() : 720; }
}  // namespace

// The width is the window's less 96, held between 320 and 1150: a window of 900 gives 804, one of
// 400 gives 320, and one of 1600 gives 1150.
LogisticsHistory::LogisticsHistory(QWidget* context, BusinessApi api, Json row, LogisticsSend send, bool mayUse)
    : ModalFrame(context, QString(), std::min(1150, std::max(320, windowWidth(context) - 96))) {
  setObjectName("logisticsHistory");
  state_ = new LogisticsHistoryState(std::move(api), std::move(row), std::move(send), mayUse, this);

  auto* close = new QPushButton(this);
  close->setObjectName("logisticsHistoryClose");
  close->setToolTip(QStringLiteral("Fermer"));
  close->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 20));
  windows_desktop_style::setButtonKind(close, ButtonKind::Icon);
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(close);
  body()->insertLayout(0, top);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* bar = new QHBoxLayout;
  newUse_ = new QPushButton(QStringLiteral("Nouvelle utilisation"), this);
  newUse_->setObjectName("logisticsHistoryNewUse");
  windows_desktop_style::setButtonKind(newUse_, ButtonKind::Filled);
  bar->addWidget(newUse_);
  bar->addStretch(1);
  previous_ = new QPushButton(QStringLiteral("Précédent"), this);
  previous_->setObjectName("logisticsHistoryPrevious");
  next_ = new QPushButton(QStringLiteral("Suivant"), this);
  next_->setObjectName("logisticsHistoryNext");
  windows_desktop_style::setButtonKind(previous_, ButtonKind::Text);
  windows_desktop_style::setButtonKind(next_, ButtonKind::Text);
  bar->addWidget(previous_);
  bar->addWidget(next_);
  body()->addLayout(bar);

  progress_ = new QProgressBar(this);
  // Equal bounds of zero make Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body()->addWidget(progress_);
  error_ = new QLabel(this);
  error_->setObjectName("logisticsHistoryError");
  error_->setWordWrap(true);
  // Keeps markup inside an error message from being interpreted.
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(error_);

  table_ = new QTableWidget(this);
  table_->setObjectName("logisticsHistoryTable");
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setMinimumSectionSize(90);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  body()->addWidget(table_, 1);

  // Takes 76 percent of the window's height, in whole pixels: 720 gives 547. It is computed once,
  // so later resizing of the window does not change it.
  const int height = windowHeight(context) * 76 / 100;
  setFixedHeight(height);

  LogisticsHistoryState* s = state_;
  // The callback is stored in the state and may be used late, so it holds a guarded pointer that
  // turns null with the dialog.
  QPointer<LogisticsHistory> self(this);
  s->openEditor = [self](Json record, LogisticsSend send) -> QCoro::Task<bool> {
    if (!self) co_return false;
    // The final true selects usage mode. The answer tells the state whether to reload.
    co_return co_await LogisticsEditor::run(self, std::move(record), std::move(send), true);
  };
  // The returned task is dropped here. QCoro tasks start at once and run to their end without
  // being awaited.
  connect(newUse_, &QPushButton::clicked, this, [s] { s->newUse(); });
  connect(previous_, &QPushButton::clicked, this, [s] { s->previous(); });
  connect(next_, &QPushButton::clicked, this, [s] { s->next(); });
  connect(state_, &LogisticsHistoryState::changed, this, &LogisticsHistory::render);
  // Gives the widgets a consistent first look before load() reports its busy state through
  // changed().
  render();
  state_->load();
}

// The state is a child object, deleted only after this body, so it can still be reached. Closing
// it makes a load that resumes later stop before it emits changed().
LogisticsHistory::~LogisticsHistory() { state_->close(); }

QCoro::Task<void> LogisticsHistory::run(QWidget* context, BusinessApi api, Json row, LogisticsSend send, bool mayUse) {
  auto* dialog = new LogisticsHistory(context, std::move(api), std::move(row), std::move(send), mayUse);
  co_await ModalFrame::run(dialog);
}

// Redraws everything on each change, including when only the busy flag moved, so nothing kept in
// the table cells survives a change.
void LogisticsHistory::render() {
  const LogisticsHistoryState& s = *state_;
  setTitleText(s.title());
  newUse_->setVisible(s.showsNewUse());
  newUse_->setEnabled(s.canNewUse());
  previous_->setEnabled(s.canPrevious());
  next_->setEnabled(s.canNext());
  progress_->setVisible(s.busy());
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  const QStringList columns = s.columns();
  table_->setColumnCount(static_cast<int>(columns.size()));
  table_->setHorizontalHeaderLabels(columns);
  // Shrinking the count drops the rows left from a longer previous page. Rows that remain get new
  // items below.
  table_->setRowCount(static_cast<int>(s.rows().size()));
  int r = 0;
  for (const Json& entry : s.rows()) {
    const QStringList cells = s.cells(entry);
    for (int c = 0; c < cells.size(); ++c) {
      // setItem() hands the item to the table, which deletes the one it replaces. The tooltip
      // repeats the text for cells too narrow to show it.
      auto* item = new QTableWidgetItem(cells[c]);
      item->setToolTip(cells[c]);
      table_->setItem(r, c, item);
    }
    ++r;
  }
  // At least 950 px of columns; sideways scroll below that.
  const int columnWidth = std::max(950, table_->viewport()->width()) / std::max<int>(1, static_cast<int>(columns.size()));
  // With eight columns, a viewport of 1100 gives 137 each and one of 700 gives 950 / 8 = 118. The
  // lower bound of 1 on the divisor avoids a division by zero.
  for (int c = 0; c < columns.size(); ++c) table_->setColumnWidth(c, columnWidth);
}
