/*
 * Shows one day's figures as a grid of coloured panels, and one sheet of the day in a dialog. Both
 * screens keep their data in a state object and redraw when it emits changed; clicks on the panels
 * go to the state or open a sheet. The day screen compares the reply's revision, the width and the
 * opened lines with those last drawn, then rebuilds everything, swaps single panels or just
 * updates the buttons. Since a rebuild destroys the focused control, controls carry a text mark by
 * which the focus is put back.
 */
#include "app/finance/windows_daily_summary.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/json_fields.h"
#include "app/finance/windows_daily_summary_rows.h"
#include "app/ui/flow_layout.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_theme_controller.h"

using json_fields::member;
using namespace windows_daily_summary;

namespace {

// The light header and body colours of the four panels.
const char* const kColours[4][2] = {
    {"#cfe8d5", "#eef7f0"}, {"#fde2c8", "#fff4ea"}, {"#cfe0f5", "#eef4fc"}, {"#f5d0d0", "#fcefef"}};

// css is read through its first character, so it must not be null; an empty text sets no style
// sheet. name may be null.
QLabel* label(const QString& value, const char* css = "", const char* name = nullptr) {
  auto* l = new QLabel(value);
  if (*css) l->setStyleSheet(QString::fromLatin1(css));
  if (name) l->setObjectName(name);
  return l;
}

QString qtext(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// Out of the screen at once; deleted later, since a click inside it may be under way.
void dispose(QWidget* w) {
  // Losing its parent takes the widget out of findChildren() at once, so restoreFocus() cannot
  // pick an old control that still waits for deletion.
  w->hide();
  w->setParent(nullptr);
  w->deleteLater();
}

// The mark by which a control of the panels is found again once they are built anew.
constexpr const char* kFocusMark = "summaryFocusMark";

// Equal text means the same control across two builds, so it is made of names and keys and not of
// pointers, as in "date", "scroll:revenue" or "chip:" with the owner and the session.
void mark(QWidget* w, const QString& value) { w->setProperty(kFocusMark, value); }

// A nested layout is its own item, so it is emptied before the delete that destroys it. For a
// widget the delete removes just the item, and dispose() sees to the widget.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) dispose(w);
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

}  // namespace

WindowsDailySummary::WindowsDailySummary(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("dailySummary");
  state_ = new WindowsDailySummaryState(std::move(api), this);
  // The hook answers with no day once the screen is gone. self is read before the wait and not
  // after it: a coroutine lambda keeps its captures in the closure and not in its own frame.
  QPointer<WindowsDailySummary> self(this);
  state_->hooks.pickDay = [self](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    if (!self) co_return std::nullopt;
    co_return co_await desktop_ui::pickDay(self.data(), "dailySummaryDay", "dailySummaryCalendar", current, first,
                                           last, QLocale(QLocale::English, QLocale::UnitedStates));
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new QFrame;
  bar->setObjectName("dailySummaryBar");
  auto* barRow = new QHBoxLayout(bar);
  auto* back = new QPushButton(shell_icons::icon("arrow_back", shell_palette::onSurface(this), 18),
                               QStringLiteral("Tous les outils"));
  back->setObjectName("dailySummaryBack");
  back->setFlat(true);
  connect(back, &QPushButton::clicked, this, [this] {
    if (PageNavigator* navigator = PageNavigator::of(this)) navigator->remove(this);
  });
  barRow->addWidget(back);
  barRow->addWidget(label(QStringLiteral("Bilan de la journée"), "font-size:16px;font-weight:700;"), 1);
  refresh_ = new QToolButton;
  refresh_->setObjectName("dailySummaryRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  connect(refresh_, &QToolButton::clicked, this, [this] { state_->load(); });
  barRow->addWidget(refresh_);
  outer->addWidget(bar);
  progress_ = new QProgressBar;
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(2);
  outer->addWidget(progress_);
  error_ = label(QString(), "", "dailySummaryError");
  error_->setStyleSheet(QStringLiteral("color:%1;padding:8px 16px;").arg(modal_frame::errorCss()));
  error_->setWordWrap(true);
  outer->addWidget(error_);
  auto* scroll = new QScrollArea;
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  content_->setObjectName("dailySummaryContent");
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(16, 12, 16, 16);
  grid_ = new QGridLayout;
  grid_->setSpacing(12);
  column->addLayout(grid_);
  column->addStretch(1);
  scroll->setWidget(content_);
  outer->addWidget(scroll, 1);
  connect(state_, &WindowsDailySummaryState::changed, this, &WindowsDailySummary::render);
  // The bar's icons follow the appearance chosen while the screen is shown.
  QPointer<QPushButton> backButton(back);
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this, backButton] {
    if (backButton) backButton->setIcon(shell_icons::icon("arrow_back", shell_palette::onSurface(this), 18));
    refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
    // The calendar icon is coloured when build() makes it and the revision has not moved, so
    // render() would keep the old one without this flag.
    stale_ = true;
    render();
  });
  render();
  state_->load();
}

void WindowsDailySummary::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // 32 is the left and right margin of the content, 16 each. render() stores the new value in
  // wide_, so dragging the window redraws when the limit is crossed and not at each step.
  const bool wide = width() - 32 >= kOneRow;
  if (wide != wide_) render();
}

void WindowsDailySummary::render() {
  const WindowsDailySummaryState& s = *state_;
  const bool wide = width() - 32 >= kOneRow;
  refresh_->setEnabled(!s.busy());
  progress_->setVisible(s.busy());
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  // With nothing to show, date_ and panels_ are emptied too, as their widgets have just been
  // disposed of. The -1 keeps a later reply from passing for the one drawn before.
  if (s.reply().empty()) {
    clear(grid_);
    for (int c = 0; c < 8; ++c) grid_->setColumnStretch(c, 0);
    date_ = nullptr;
    panels_.clear();
    shownRevision_ = -1;
    wide_ = wide;
    return;
  }
  // The panels are built again only when what they show changed: a load's
  // start or end with the same reply only moves the buttons' states. The
  // keyboard stays on the control it was on, as built anew.
  if (s.revision() != shownRevision_ || wide != wide_ || stale_) {
    // The focus has to be noted first: build() disposes of the focused control, and its mark could
    // not be found afterwards.
    const FocusMark at = focusMark();
    wide_ = wide;
    build();
    restoreFocus(at);
  } else if (s.expandedLines() != shownExpanded_) {
    // Opening or closing a line rebuilds its own panel alone, so the other panels keep their
    // scroll position.
    const FocusMark at = focusMark();
    const std::vector<Panel> panels = s.panels();
    for (std::size_t i = 0; i < panels.size() && i < panels_.size(); ++i) {
      // A panel is touched when a line's key is in one of the two sets, opened now and opened at
      // the last drawing, but not in the other. Lines without a key are skipped.
      bool touched = false;
      for (const PanelLine& line : panels[i].lines)
        if (!line.key.isEmpty() && (s.expanded(line.key) != (shownExpanded_.count(line.key) != 0))) touched = true;
      if (!touched) continue;
      QWidget* fresh = panelWidget(panels[i], static_cast<int>(i));
      QWidget* old = panels_[i];
      // replaceWidget() puts the new panel in the same cell and hands back the old item, which the
      // caller must delete; the old widget is left to dispose().
      if (QLayoutItem* item = grid_->replaceWidget(old, fresh)) delete item;
      dispose(old);
      panels_[i] = fresh;
    }
    shownExpanded_ = s.expandedLines();
    orderTabs();
    restoreFocus(at);
  }
  if (date_) {
    date_->setText(s.date().value_or(QString()));
    date_->setEnabled(!s.busy());
  }
}

void WindowsDailySummary::build() {
  const WindowsDailySummaryState& s = *state_;
  clear(grid_);
  panels_.clear();
  // Stretches outlast the widgets: after a change from one row to two columns, the old shares of
  // columns 2 and up would still take width. Eight columns cover the date and seven panels.
  for (int c = 0; c < 8; ++c) grid_->setColumnStretch(c, 0);
  stale_ = false;
  // What is about to be drawn is noted here, for render() to compare with next time.
  shownRevision_ = s.revision();
  shownExpanded_ = s.expandedLines();
  auto* date = new QPushButton(shell_icons::icon("calendar_month", shell_palette::primary(this), 18),
                               s.date().value_or(QString()));
  date_ = date;
  date->setObjectName("dailySummaryDate");
  mark(date, QStringLiteral("date"));
  date->setEnabled(!s.busy());
  connect(date, &QPushButton::clicked, this, [this] { state_->pickDate(); });
  const std::vector<Panel> panels = s.panels();
  for (std::size_t i = 0; i < panels.size(); ++i) panels_.push_back(panelWidget(panels[i], static_cast<int>(i)));
  if (wide_) {
    grid_->addWidget(date, 0, 0, Qt::AlignTop);
    int column = 1;
    for (std::size_t i = 0; i < panels.size(); ++i) {
      grid_->addWidget(panels_[i], 0, column);
      grid_->setColumnStretch(column, panels[i].shares);
      ++column;
    }
  } else {
    // In two columns the date spans row 0 and panel i goes to row 1 + i / 2, column i % 2; panel 3
    // lands in row 2, column 1.
    grid_->addWidget(date, 0, 0, 1, 2, Qt::AlignLeft);
    for (std::size_t i = 0; i < panels.size(); ++i)
      grid_->addWidget(panels_[i], 1 + static_cast<int>(i) / 2, static_cast<int>(i) % 2);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
  }
  orderTabs();
}

// An empty mark means that there is nothing to put back: the focus is outside the content or on a
// control without a mark. The painted rows are one widget for many chips, so the current chip is
// noted as well.
WindowsDailySummary::FocusMark WindowsDailySummary::focusMark() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !content_->isAncestorOf(focus)) return {};
  FocusMark at{focus->property(kFocusMark).toString()};
  if (auto* rows = qobject_cast<PartialRows*>(focus)) at.chip = rows->currentChip();
  return at;
}

// The first control with the same mark takes the focus. When none has it, such as the badge of a
// line since closed, the focus is left alone.
void WindowsDailySummary::restoreFocus(const FocusMark& at) {
  if (at.mark.isEmpty()) return;
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    if (w->property(kFocusMark).toString() != at.mark) continue;
    if (auto* rows = qobject_cast<PartialRows*>(w)) rows->setCurrentChip(at.chip);
    w->setFocus(Qt::OtherFocusReason);
    return;
  }
}

// A widget joins the end of its window's Tab chain when it is parented, so a
// panel built anew would be reached after everything else: the chain is put
// back in the page's reading order, the date and then panel after panel.
void WindowsDailySummary::orderTabs() {
  // The chain starts at the outer scroll area, so the content comes right after it. previous moves
  // on with each widget linked; those that take no focus are left out.
  QWidget* previous = scroll_;
  auto follow = [&previous](QWidget* w) {
    if (w->focusPolicy() == Qt::NoFocus) return;
    QWidget::setTabOrder(previous, w);
    previous = w;
  };
  if (date_) follow(date_);
  for (QWidget* panel : panels_)
    for (QWidget* w : panel->findChildren<QWidget*>()) follow(w);
}

QWidget* WindowsDailySummary::panelWidget(const Panel& panel, int index) {
  // The colour follows the name, wherever the panel stands; an unknown name takes it from the
  // position, so index 5 gets colour 1.
  static const std::map<QString, int> colour = {{"revenue", 0}, {"discount", 1}, {"receipts", 2}, {"partial", 3}};
  const int c = colour.count(panel.name) ? colour.at(panel.name) : index % 4;
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("dailySummaryPanel_") + panel.name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* head = label(panel.title, "", "dailySummaryPanelTitle");
  head->setFixedHeight(35);
  head->setStyleSheet(QStringLiteral("background:%1;color:black;font-weight:700;padding:0 10px;").arg(kColours[c][0]));
  head->setToolTip(panel.title);
  column->addWidget(head);
  auto* scroll = new QScrollArea;
  mark(scroll, QStringLiteral("scroll:") + panel.name);
  // A fixed 155 under the 35 of the header keeps the panels equally tall: a line opened in one
  // scrolls inside it and does not push the rows of the grid apart.
  scroll->setFixedHeight(155);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body->setObjectName("dailySummaryPanelBody");
  body->setStyleSheet(
      QStringLiteral("#dailySummaryPanelBody{background:%1;} QLabel{color:black;}"
                     "QToolButton#dailySummaryBadge{font-weight:700;border-radius:8px;padding:2px 8px;"
                     "background:#d32f2f;color:white;}"
                     "QToolButton#dailySummaryBadge[full=\"true\"]{background:#ff9800;color:black;}"
                     // The keyboard's mark, as the painted chips have it; the chip's border
                     // takes the padding's room, so that it keeps its box.
                     "QToolButton#dailySummaryBadge:focus{border:2px solid black;padding:0px 6px;}"
                     // A line's border is dark in the dark appearance: a shade marks it too.
                     "QPushButton#dailySummaryAgent:focus{border-color:black;background:rgba(0,0,0,0.08);}")
          .arg(kColours[c][1]));
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(10, 6, 10, 6);
  if (panel.name == QLatin1String("partial")) {
    // Hundreds of lines on a busy day: painted in one widget, the lines in view only.
    auto* rows = new PartialRows(panel.lines);
    mark(rows, QStringLiteral("rows:") + panel.name);
    connect(rows, &PartialRows::sheetClicked, this, [this](const Json& sheet) { openSheet(sheet); });
    lines->addWidget(rows);
    lines->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll);
    return box;
  }
  for (const PanelLine& line : panel.lines) {
    if (line.kind == PanelLine::Kind::Text) {
      lines->addWidget(label(line.text));
    } else if (line.kind == PanelLine::Kind::Partial) {
      auto* row = new QHBoxLayout;
      row->addWidget(label(line.text + QStringLiteral("  ")));
      // A line of this kind must hold at least one sheet, since front() of an empty list is
      // undefined.
      row->addWidget(badge(line.sheets.front(), panel.name + QLatin1Char(':') + line.text));
      row->addStretch(1);
      lines->addLayout(row);
    } else {
      const bool open = state_->expanded(line.key);
      auto* toggle = new QPushButton(line.text + (open ? QStringLiteral("  ▾") : QStringLiteral("  ▸")));
      toggle->setObjectName("dailySummaryAgent");
      mark(toggle, QStringLiteral("line:") + line.key);
      toggle->setFlat(true);
      toggle->setStyleSheet(QStringLiteral("text-align:left;color:black;"));
      // The handler needs its own copy of the key: line belongs to a list that is gone once the
      // panels are built.
      const QString key = line.key;
      connect(toggle, &QPushButton::clicked, this, [this, key] { state_->toggle(key); });
      lines->addWidget(toggle);
      if (open) {
        auto* flow = new desktop_ui::FlowLayout(nullptr, 4);
        for (const Json& sheet : line.sheets) flow->addWidget(badge(sheet, line.key));
        lines->addLayout(flow);
      }
    }
  }
  lines->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll);
  return box;
}

// owner goes into the mark to keep apart badges of the same session under different lines, as
// restoreFocus() stops at the first match. The full property is set before the badge is shown, so
// the panel's style sheet picks its colour without a new polish.
QWidget* WindowsDailySummary::badge(const Json& sheet, const QString& owner) {
  const bool full = paidInFull(sheet);
  auto* chip = new QToolButton;
  chip->setObjectName("dailySummaryBadge");
  chip->setText(qtext(member(sheet, "session")));
  mark(chip, QStringLiteral("chip:") + owner + QLatin1Char(':') + chip->text());
  chip->setToolTip(full ? QStringLiteral("Paiement complet") : QStringLiteral("Paiement incomplet"));
  // Coloured by the panel's style sheet: one sheet per chip costs dearly on a day of thousands.
  chip->setProperty("full", full);
  connect(chip, &QToolButton::clicked, this, [this, sheet] { openSheet(sheet); });
  return chip;
}

// The sheet is taken by value, so the dialog does not depend on the badge or the list it came
// from, which a redraw may remove while it is open.
QCoro::Task<void> WindowsDailySummary::openSheet(Json sheet) {
  modal_frame::Frame f = modal_frame::frame(this, "summarySheetDialog",
                                            QStringLiteral("Fiche #") + qtext(member(sheet, "session")), 900, 500);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new SummarySheet(state_->api(), std::move(sheet), state_->date().value_or(QString()));
  scroll->setWidget(page);
  f.body->addWidget(scroll);
  QPushButton* close = f.addButton(QStringLiteral("Fermer"));
  close->setObjectName("summarySheetClose");
  connect(close, &QPushButton::clicked, f.dialog, &QDialog::reject);
  // Started before the wait below: after it, the sheet would load when the dialog is already
  // closed.
  page->state().load();
  co_await ModalFrame::run(f.dialog);
}

SummarySheet::SummarySheet(BusinessApi api, Json sheet, QString date, QWidget* parent) : QWidget(parent) {
  setObjectName("summarySheet");
  state_ = new SummarySheetState(std::move(api), std::move(sheet), std::move(date), this);
  auto* column = new QVBoxLayout(this);
  body_ = new QWidget;
  column->addWidget(body_);
  column->addStretch(1);
  // The layout installs itself on body_, which owns it. It must exist before the first render(),
  // which casts body_->layout() without a test.
  new QVBoxLayout(body_);
  connect(state_, &SummarySheetState::changed, this, &SummarySheet::render);
  render();
}

// Empties the page and draws one of three views. Loading is tested first, so it hides an error
// still held from before; the figures are drawn when neither applies.
void SummarySheet::render() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  clear(column);
  const SummarySheetState& s = *state_;
  if (s.loading()) {
    column->addWidget(modal_frame::busyPage(body_, "summarySheetBusy"));
    return;
  }
  if (s.error()) {
    auto* e = label(*s.error(), "", "summarySheetError");
    e->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
    e->setWordWrap(true);
    column->addWidget(e);
    return;
  }
  column->addWidget(label(s.client(), "font-weight:700;font-size:15px;", "summarySheetClient"));
  // Sheet lines and payments share this row; an empty total adds no label on the right.
  auto line = [&](const SummarySheetState::Line& l) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label(l.title, "font-weight:600;"));
    texts->addWidget(label(l.detail, "color:gray;"));
    row->addLayout(texts, 1);
    if (!l.total.isEmpty()) row->addWidget(label(l.total, "font-weight:600;"));
    column->addLayout(row);
  };
  for (const auto& l : s.lines()) line(l);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  column->addWidget(rule);
  column->addWidget(label(s.subtotal(), "font-weight:700;", "summarySheetSubtotal"));
  for (const auto& l : s.payments()) line(l);
}
