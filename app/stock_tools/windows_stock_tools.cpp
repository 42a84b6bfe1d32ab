/*
 * Shows the low-stock list and the two loss-and-surplus forms, for products and for cash, as one
 * page. The page frame is built once; the part below it is built anew by render() on each changed
 * signal, through buildView() and one of three builders. These read everything from the
 * WindowsStockToolsState, and their handlers only call it, so no typed value lives in a widget
 * alone. Hooks for the lookup and the calendar are set before open() is called. The helpers at the
 * top give the views their common tables, fields and buttons.
 */
#include "app/stock_tools/windows_stock_tools.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/json_fields.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"

using json_fields::member;
using windows_stock_tools::text;

namespace {

// Used for single tables and for the joined tables of buildLow(), so both begin to scroll at the
// same page width.
constexpr int kTableWidth = 900;

// These strings hold just the shapes of each icon; drawn() supplies the colour and the size.
const char* const kCheck = R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
const char* const kPen = R"(<path d="M4.5 19.5l1-4L16 5a1.8 1.8 0 0 1 2.6 2.6L8 18z"/><path d="M14 7l3 3"/>)";
const char* const kBin = R"(<path d="M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13"/>)";
const char* const kUndo = R"(<path d="M9 7L4.5 11.5 9 16"/><path d="M4.5 11.5H14a5 5 0 0 1 0 10h-3"/>)";
const char* const kCross = R"(<path d="M6 6l12 12M18 6L6 18"/>)";
const char* const kSave = R"(<path d="M5 4.5h11l3 3v12H5z"/><path d="M8 4.5v5h7v-5M8 19.5v-6h8v6"/>)";
const char* const kHistory = R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3L4.5 9"/><path d="M4.5 4.5V9H9M12 8v4.5l3 2"/>)";
const char* const kEdit = R"(<path d="M4 20h16"/><path d="M6.5 16.5l.8-3.3L15.5 5a1.6 1.6 0 0 1 2.3 2.3l-8.2 8.2z"/>)";
const char* const kDate = R"(<rect x="4" y="5.5" width="16" height="14" rx="1.5"/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4"/>)";
const char* const kLeft = R"(<path d="M14.5 6l-6 6 6 6"/>)";
const char* const kRight = R"(<path d="M9.5 6l6 6-6 6"/>)";

// An invalid colour, the default, stands for the normal text colour of the context. Filled buttons
// pass white to stand out from their background.
QIcon drawn(const char* body, const QWidget* context, QColor colour = QColor()) {
  if (!colour.isValid()) colour = shell_palette::onSurface(context);
  return shell_icons::drawnIcon(QString::fromLatin1(body), colour, 20);
}

QString money(const Json& value, const QString& currency) {
  return QString::fromStdString(business_api::amount(value)) + " " + currency;
}

// The type is checked before the conversion, because reading a number or null as a string would
// throw. A row without an actions array allows nothing.
bool holds(const Json& row, const char* action) {
  const Json& actions = member(row, "actions");
  if (!actions.is_array()) return false;
  for (const Json& a : actions) {
    if (a.is_string() && a.get<std::string>() == action) return true;
  }
  return false;
}

// A bordered box with rounded corners around one element.
QFrame* panel(QWidget* content, const QString& name = QString()) {
  QFrame* box = desktop_ui::desktopPanel();
  if (!name.isEmpty()) box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  layout->addWidget(content);
  return box;
}

// Null children are skipped, so a caller can pass an optional part without testing it. Adding a
// child to the layout makes the box its owner.
QWidget* column(QList<QWidget*> children, int spacing = 10) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) {
    if (child) layout->addWidget(child);
  }
  return box;
}

// The value is shown as plain text, since many labels carry data from the service. A later
// setStyleSheet() replaces the whole string set here, so a caller that adds a colour has to repeat
// the size and weight it wants to keep.
QLabel* label(const QString& value, int px = 14, bool bold = false, const QString& name = QString()) {
  auto* l = new QLabel(value);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  if (!name.isEmpty()) l->setObjectName(name);
  l->setStyleSheet(QStringLiteral("font-size:%1px;%2").arg(px).arg(bold ? "font-weight:700;" : ""));
  return l;
}

QPushButton* action(const QString& text, const char* icon, const QString& name, QWidget* context) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Filled);
  // Without an icon the button gets the check mark; a caller can still put another in its place
  // afterwards.
  button->setIcon(drawn(icon ? icon : kCheck, context, Qt::white));
  button->setMinimumHeight(40);
  return button;
}

QToolButton* iconButton(const char* icon, const QString& tip, const QString& name, QWidget* context) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tip);
  // The button has no text, so the tip also serves as the name that screen readers announce.
  button->setAccessibleName(tip);
  button->setIcon(drawn(icon, context));
  button->setAutoRaise(true);
  button->setIconSize(QSize(20, 20));
  return button;
}

// A sideways scroll as tall as its grid needs at the width it is given (the
// grid's wrapped cells grow taller as the width shrinks).
class SideScroll : public QScrollArea {
 public:
  QSize sizeHint() const override {
    QSize size = QScrollArea::sizeHint();
    size.setHeight(needed());
    return size;
  }
  // The height is a true minimum, so the page layout cannot squeeze the table and cut off rows.
  // The width may go down to 0, because the content scrolls sideways.
  QSize minimumSizeHint() const override { return QSize(0, needed()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // A new width can wrap the cells differently and change the height needed. The layout is asked
    // again only if the height is off, which ends the cycle once it fits.
    if (height() != needed()) updateGeometry();
  }

 private:
  // The height is taken at the width the grid really gets. With a viewport of 700 and a grid
  // minimum of 900 it is measured at 900 and the scroll bar's height is added; with a viewport of
  // 1100 it is measured at 1100 without a bar.
  int needed() const {
    const QWidget* grid = widget();
    if (!grid) return 0;
    const int width = std::max(viewport()->width(), grid->minimumWidth());
    const int height = grid->hasHeightForWidth() ? grid->heightForWidth(width) : grid->sizeHint().height();
    const bool sideways = grid->minimumWidth() > viewport()->width();
    return height + (sideways ? horizontalScrollBar()->sizeHint().height() : 0) + 2 * frameWidth();
  }
};

// A table at least 900 px wide that scrolls sideways on a narrower page:
// the titles on a coloured band (none without titles), one line per row.
QWidget* sideways(QWidget* grid) {
  auto* scroll = new SideScroll;
  // The name is derived from the grid's, so the grid has to be named before it is passed in:
  // "stockToolsLossTable" gives "stockToolsLossTableScroll".
  scroll->setObjectName(grid->objectName() + "Scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The area is as tall as its content and the page scrolls vertically, so a second vertical bar
  // inside it is turned off.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(grid);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  scroll->viewport()->setAutoFillBackground(false);
  // setWidget() switches the background filling of its widget on, so this has to come after it for
  // the panel behind to show through.
  grid->setAutoFillBackground(false);
  // Fixed makes the layout use the height of sizeHint(), which is what ties the area to its rows.
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return scroll;
}

// `scrolls` false: the grid alone, for a caller that scrolls several
// tables together.
QWidget* table(const QStringList& titles, const QList<QList<QWidget*>>& rows, const QColor& header,
               const QWidget* context, const QString& name = QString(), bool scrolls = true) {
  auto* grid = new QWidget;
  grid->setObjectName(name.isEmpty() ? QStringLiteral("stockToolsTable") : name);
  grid->setMinimumWidth(kTableWidth);
  auto* lines = new QVBoxLayout(grid);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  // The titles decide the number of columns; a table without titles takes it from its first row,
  // and an empty one counts as one column.
  const int columns = titles.isEmpty() ? (rows.isEmpty() ? 1 : rows.first().size()) : titles.size();
  const QString rule = shell_palette::css(shell_palette::outline(context));
  auto line = [&](const QList<QWidget*>& cells, bool band) {
    auto* frame = new QFrame;
    // The style rules select by this name, so the border and background apply to the line itself
    // and are not inherited by the labels and fields inside it.
    frame->setObjectName(band ? "stockToolsHeader" : "stockToolsLine");
    frame->setStyleSheet(band ? QStringLiteral("QFrame#stockToolsHeader{background:%1;border-radius:4px;}")
                                    .arg(shell_palette::css(header))
                              : QStringLiteral("QFrame#stockToolsLine{border-bottom:1px solid %1;}").arg(rule));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    for (int i = 0; i < columns; ++i) {
      // A missing or null cell becomes an empty widget, so that the cells after it stay in their
      // columns.
      QWidget* cell = i < cells.size() && cells[i] ? cells[i] : new QWidget;
      QSizePolicy policy = cell->sizePolicy();
      // Every line is a layout of its own, so columns meet only if the content has no say in the
      // width. With the size hints ignored and equal stretch, seven columns at 900 px share 900 -
      // 20 - 60 = 820 px, about 117 each, in every line.
      policy.setHorizontalPolicy(QSizePolicy::Ignored);
      cell->setSizePolicy(policy);
      cell->setMinimumWidth(0);
      row->addWidget(cell, 1, Qt::AlignVCenter);
    }
    frame->setMinimumHeight(band ? 38 : 44);
    lines->addWidget(frame);
  };
  if (!titles.isEmpty()) {
    QList<QWidget*> cells;
    for (const QString& title : titles) cells << label(title, 13, true);
    line(cells, true);
  }
  for (const QList<QWidget*>& cells : rows) line(cells, false);
  return scrolls ? sideways(grid) : grid;
}

QLineEdit* lineEdit(const QString& fieldLabel, const QString& value, const QString& name) {
  auto* edit = new QLineEdit(value);
  edit->setObjectName(name);
  // Captions that begin with "Montant" show the expected number format instead: "Montant USD"
  // gives "0.00", while "Notes" gives "Notes".
  edit->setPlaceholderText(fieldLabel.startsWith(QLatin1String("Montant")) ? QStringLiteral("0.00") : fieldLabel);
  edit->setMinimumHeight(36);
  return edit;
}

// The loss-or-surplus choice of both loss forms.
QComboBox* lossNature(QWidget* view, WindowsStockToolsState* state, bool locked) {
  auto* combo = new QComboBox;
  combo->setObjectName("stockToolsNature");
  // The visible text is French, while the state works with the item data, so the wording can
  // change without touching the stored value.
  combo->addItem(QStringLiteral("Perte"), QStringLiteral("loss"));
  combo->addItem(QStringLiteral("Surplus"), QStringLiteral("surplus"));
  // With no direction chosen the index is -1 and the box stays blank, so the choice is not made
  // silently for the user.
  combo->setCurrentIndex(state->direction() ? combo->findData(*state->direction()) : -1);
  combo->setEnabled(!locked);
  combo->setMinimumHeight(36);
  // activated fires for a choice by the user and not for setCurrentIndex() above, so building the
  // box does not write back to the state.
  QObject::connect(combo, &QComboBox::activated, view, [state, combo](int index) {
    state->setDirection(combo->itemData(index).toString());
  });
  return combo;
}

// A line of a loss form that hands what is typed to the state's `set`.
QLineEdit* stateInput(QWidget* view, WindowsStockToolsState* state, bool locked, const QString& caption,
                      const QString& value, const QString& name, void (WindowsStockToolsState::*set)(QString)) {
  QLineEdit* edit = lineEdit(caption, value, name);
  edit->setEnabled(!locked);
  // The setter is passed as a member pointer, which lets one function serve quantity, note and
  // amounts. Each keystroke reaches the state, so the text can be put back when the view is
  // rebuilt.
  QObject::connect(edit, &QLineEdit::textEdited, view, [state, set](const QString& typed) { (state->*set)(typed); });
  return edit;
}

// A field with its label above it.
QWidget* labelled(const QString& caption, QWidget* input, int width = 0) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* l = new QLabel(caption);
  l->setObjectName("stockToolsFieldLabel");
  windows_desktop_style::setTextRole(l, windows_desktop_style::TextRole::Muted);
  layout->addWidget(l);
  layout->addWidget(input);
  // Width 0 leaves the box free to grow with the stretch its caller gives it.
  if (width > 0) box->setFixedWidth(width);
  return box;
}

QWidget* row(QList<QWidget*> children, int spacing = 12, bool stretchEnd = true) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) {
    // Aligned at the bottom, so children of different heights share a base line.
    if (child) layout->addWidget(child, 0, Qt::AlignBottom);
  }
  if (stretchEnd) layout->addStretch(1);
  return box;
}

QColor headerColour(const QWidget* context) {
  QColor c = shell_palette::primary(context);
  // A faint tint of the main colour, so the titles on the band remain readable.
  c.setAlphaF(0.16);
  return c;
}

}  // namespace

WindowsStockTools::WindowsStockTools(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent) {
  setObjectName("stockToolsPage");
  // The host takes a copy of the api here; on the next line the api is moved into the state, so
  // the order matters.
  host_ = std::make_shared<WidgetScreenHost>(this, api);
  state_ = new WindowsStockToolsState(std::move(api), std::move(kind), std::move(title), host_, this);
  // The state asks for a lookup or a date through these hooks and thus needs no widgets. Both
  // dialogs get the page as their parent.
  state_->hooks.lookup = [this](BusinessApi api, QString lookupKind, QString entity) {
    return StockToolLookup::pick(this, std::move(api), std::move(lookupKind), std::move(entity));
  };
  state_->hooks.pickDate = [this](QDate current, QDate first, QDate last) {
    return desktop_ui::pickDay(this, "stockToolsDayPicker", "stockToolsCalendar", current, first, last);
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  refresh_ = new QToolButton;
  refresh_->setObjectName("stockToolsRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (!state_->locked()) state_->load();
  });
  outer->addWidget(business_widgets::businessBar(state_->title(), {refresh_}));

  auto* scroll = new QScrollArea;
  scroll->setObjectName("stockToolsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page itself never scrolls sideways; wide tables do that inside their own SideScroll.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("stockToolsContent");
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 12, 16, 16);
  column_->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  progress_ = new QProgressBar;
  progress_->setObjectName("stockToolsProgress");
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column_->addWidget(progress_);

  retry_ = new QPushButton(QStringLiteral("Réessayer le stockage local"));
  retry_->setObjectName("stockToolsRetry");
  windows_desktop_style::setButtonKind(retry_, windows_desktop_style::ButtonKind::Outlined);
  connect(retry_, &QPushButton::clicked, this, [this] { state_->restore(); });
  column_->addWidget(retry_, 0, Qt::AlignLeft);

  error_ = label(QString(), 14, false, "stockToolsError");
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Replaces the style that label() set, leaving the colour as the one rule of this text.
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  errorPanel_ = panel(error_, "stockToolsErrorPanel");
  column_->addWidget(errorPanel_);

  {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(shell_icons::pixmap("warning", QColor(0xe6, 0x8a, 0x00), 24));
    layout->addWidget(icon);
    layout->addWidget(label(QString::fromUtf8(windows_stock_tools::kPendingText), 14, true), 1);
    resume_ = action(QStringLiteral("Reprendre"), nullptr, "stockToolsResume", this);
    connect(resume_, &QPushButton::clicked, this, [this] { state_->resume(); });
    layout->addWidget(resume_);
    pendingPanel_ = panel(line, "stockToolsPending");
    column_->addWidget(pendingPanel_);
  }

  lossView_ = new QPushButton(QStringLiteral("Pertes et surplus de produits"));
  lossView_->setObjectName("stockToolsViewLoss");
  cashView_ = new QPushButton(QStringLiteral("Pertes et surplus de caisse"));
  cashView_->setObjectName("stockToolsViewCash");
  for (QPushButton* button : {lossView_, cashView_}) {
    windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Chip);
  }
  connect(lossView_, &QPushButton::clicked, this, [this] { state_->showView(QStringLiteral("loss")); });
  connect(cashView_, &QPushButton::clicked, this, [this] { state_->showView(QStringLiteral("cashloss")); });
  viewButtons_ = row({lossView_, cashView_}, 8);
  // Depends on the kind the page was opened with, which is why it is set once here and not in
  // render(). The low-stock page has no other view to switch to.
  viewButtons_->setVisible(state_->openingKind() != QLatin1String("low"));
  column_->addWidget(viewButtons_);
  // This stretch has to remain the last item, as render() inserts the view just before it. It also
  // keeps short views at the top.
  column_->addStretch(1);

  connect(state_, &WindowsStockToolsState::changed, this, &WindowsStockTools::render);
  // Gives the page a first view before open() starts, so that view_ and the flags are set when
  // later signals arrive.
  render();
  state_->open();
}

WindowsStockTools::~WindowsStockTools() {
  // Disconnected before the close, so that nothing signalled from here on runs render() on a page
  // that is being taken down.
  disconnect(state_, nullptr, this, nullptr);
  state_->close();
}

// Updates the lasting widgets and replaces the whole view. Because the view is rebuilt on every
// signal, no pointer to a widget inside it may be kept between calls.
void WindowsStockTools::render() {
  const bool locked = state_->locked();
  progress_->setVisible(state_->busy());
  retry_->setVisible(!state_->restored());
  errorPanel_->setVisible(state_->error().has_value());
  error_->setText(state_->error().value_or(QString()));
  pendingPanel_->setVisible(state_->pending().has_value());
  resume_->setEnabled(!state_->busy());
  refresh_->setEnabled(!locked);
  // The views cannot be switched while a row is being edited, since the fields of the edit belong
  // to the current view.
  const bool switchable = !locked && !state_->edited();
  lossView_->setEnabled(switchable);
  cashView_->setEnabled(switchable);
  lossView_->setChecked(state_->kind() != QLatin1String("cashloss"));
  cashView_->setChecked(state_->kind() == QLatin1String("cashloss"));

  // The focused field is found again by its name in the new view.
  QString focused;
  // Only a focus inside the old view is remembered; one in the frame or in another window is left
  // where it is.
  if (QWidget* focus = QApplication::focusWidget(); focus && view_ && view_->isAncestorOf(focus))
    focused = focus->objectName();
  QWidget* next = buildView();
  if (view_) {
    // deleteLater() acts after control returns to the event loop, so the old view is hidden at
    // once to avoid showing both. The delay is needed because the signal may come from a button
    // inside that very view.
    view_->hide();
    view_->deleteLater();
  }
  view_ = next;
  // Before the stretch at the end of the column.
  column_->insertWidget(column_->count() - 1, next);
  if (!focused.isEmpty()) {
    // The search relies on names that are the same from one build to the next. Row buttons contain
    // the row number, so the focus returns to the same position, for example
    // "stockToolsRow-2-edit". A disabled widget does not get it.
    if (auto* again = next->findChild<QWidget*>(focused); again && again->isEnabled()) again->setFocus();
  }
}

QWidget* WindowsStockTools::buildView() {
  const QString& kind = state_->kind();
  // Any kind other than "low" and "cashloss" ends in the product losses, so there is always a view
  // to show.
  QWidget* view = kind == QLatin1String("low")        ? buildLow()
                  : kind == QLatin1String("cashloss") ? buildCash()
                                                      : buildLosses();
  view->setObjectName("stockToolsView");
  return view;
}

// Makes a new pager for each view that is built; the state decides whether a step is possible and
// what the label says.
QWidget* WindowsStockTools::pagination() {
  auto* previous = iconButton(kLeft, QStringLiteral("Page précédente"), "stockToolsPrevious", this);
  previous->setEnabled(state_->canPageBack());
  connect(previous, &QToolButton::clicked, this, [this] { state_->previousPage(); });
  auto* page = label(state_->pageLabel(), 14, false, "stockToolsPageLabel");
  page->setWordWrap(false);
  auto* next = iconButton(kRight, QStringLiteral("Page suivante"), "stockToolsNext", this);
  next->setEnabled(state_->canPageOn());
  connect(next, &QToolButton::clicked, this, [this] { state_->nextPage(); });
  auto* box = new QWidget;
  box->setObjectName("stockToolsPaging");
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  layout->addWidget(previous);
  layout->addWidget(page);
  layout->addWidget(next);
  return box;
}

// Each group is a stack of small tables: one with the titles and no rows, then for each band a
// heading and a table without titles. They line up because the columns share the width equally,
// which requires lowCells() to give as many cells as there are titles.
QWidget* WindowsStockTools::buildLow() {
  QList<QWidget*> parts;
  for (const windows_stock_tools::LowGroup& group : windows_stock_tools::lowGroups(state_->answer(), state_->rows())) {
    QList<QWidget*> inside;
    inside << table({QStringLiteral("Produit"), QStringLiteral("Quantité"), QStringLiteral("Limite")}, {},
                    headerColour(this), this, QString(), false);
    for (const windows_stock_tools::LowBand& band : group.bands) {
      auto* title = label(band.title, 13, true, "stockToolsBand");
      // Replaces the style from label(), so size and weight are given again along with the colour
      // and the padding.
      title->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:%1;padding:4px 10px;")
                               .arg(shell_palette::css(shell_palette::primary(this))));
      inside << title;
      QList<QList<QWidget*>> lines;
      for (const Json& r : band.rows) {
        QList<QWidget*> cells;
        for (const QString& cell : windows_stock_tools::lowCells(r)) cells << label(cell);
        lines << cells;
      }
      inside << table({}, lines, headerColour(this), this, QString(), false);
    }
    if (group.bands.empty()) inside << label(group.empty, 14, false, "stockToolsEmpty");
    // The group's tables scroll sideways together, so that their columns stay in line.
    QWidget* tables = column(inside);
    tables->setObjectName("stockToolsTable");
    // Name and minimum width are set before sideways() is called: the first becomes part of the
    // scroll area's name, the second decides when the bar appears.
    tables->setMinimumWidth(kTableWidth);
    parts << panel(column({label(group.title, 16, true, "stockToolsGroupTitle"), sideways(tables)}),
                   "stockToolsGroup-" + group.name);
  }
  parts << pagination();
  return column(parts, 12);
}

// The entry line and an edited row use the same state fields for unit, quantity, nature and note.
// The entry line is therefore left out during an edit, which also keeps field names unique for the
// focus search in render().
QWidget* WindowsStockTools::buildLosses() {
  const bool locked = state_->locked();
  const bool history = state_->history();
  const bool editing = state_->edited().has_value();
  const QString currency = state_->currency();
  QList<QWidget*> parts;

  auto unitField = [this, locked]() {
    auto* combo = new QComboBox;
    combo->setObjectName("stockToolsUnit");
    // The first entry stands for the plain unit and has id 0, so it can be chosen even when the
    // service lists no units.
    combo->addItem(QStringLiteral("Unite"), QVariant::fromValue<qlonglong>(0));
    for (const windows_stock_tools::UnitChoice& unit : windows_stock_tools::unitChoices(state_->units()))
      combo->addItem(unit.label, QVariant::fromValue<qlonglong>(unit.id));
    // The ids are stored and searched as the same 64-bit type so that the comparison works. An id
    // that is not in the list gives -1 and leaves the box blank.
    combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(state_->unitId())));
    combo->setEnabled(!locked);
    combo->setMinimumHeight(36);
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
      state_->setUnitId(combo->itemData(index).toLongLong());
    });
    return combo;
  };
  auto natureField = [this, locked]() { return lossNature(this, state_, locked); };
  auto input = [this, locked](const QString& caption, const QString& value, const QString& name,
                              void (WindowsStockToolsState::*set)(QString)) {
    return stateInput(this, state_, locked, caption, value, name, set);
  };

  // 1. The heading panel.
  {
    auto* toggle = new QPushButton(history ? QStringLiteral("Saisie des produits") : QStringLiteral("Historique"));
    toggle->setObjectName("stockToolsHistory");
    toggle->setIcon(drawn(history ? kEdit : kHistory, this));
    windows_desktop_style::setButtonKind(toggle, windows_desktop_style::ButtonKind::Outlined);
    toggle->setEnabled(!locked);
    connect(toggle, &QPushButton::clicked, this, [this] { state_->toggleHistory(); });
    QList<QWidget*> line = {label(QStringLiteral("Pertes et surplus de produits"), 18, true, "stockToolsViewTitle")};
    auto* head = new QWidget;
    auto* layout = new QHBoxLayout(head);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line.first(), 1);
    // The history is for looking back, so the product search is offered in entry mode only. It
    // also needs the right to write.
    if (!history) {
      auto* search = action(QStringLiteral("Rechercher un produit"), nullptr, "stockToolsSearchProduct", this);
      search->setIcon(shell_icons::icon("search", Qt::white, 20));
      search->setEnabled(!locked && state_->canWrite());
      connect(search, &QPushButton::clicked, this, [this] { state_->selectProduct(); });
      layout->addWidget(search);
    }
    layout->addWidget(toggle);
    parts << panel(head, "stockToolsLossHead");
  }

  // 2. The entry line of the chosen product.
  if (state_->product() && !history && !editing) {
    auto* add = action(QStringLiteral("Ajouter"), nullptr, "stockToolsAdd", this);
    add->setEnabled(!locked);
    // Called without a row, this saves a new draft; the save button of an edited row passes its
    // row along.
    connect(add, &QPushButton::clicked, this, [this] { state_->lossSave(QStringLiteral("draft")); });
    auto* name = label(text(member(*state_->product(), "name")), 15, true, "stockToolsProductName");
    auto* entry = new QWidget;
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(name, 1, Qt::AlignBottom);
    layout->addWidget(labelled(QStringLiteral("Mesure"), unitField(), 150), 0, Qt::AlignBottom);
    layout->addWidget(labelled(QStringLiteral("QT"),
                               input(QStringLiteral("QT"), state_->quantityField(), "stockToolsQuantity",
                                     &WindowsStockToolsState::setQuantity),
                               100),
                      0, Qt::AlignBottom);
    layout->addWidget(labelled(QStringLiteral("Nature"), natureField(), 130), 0, Qt::AlignBottom);
    layout->addWidget(labelled(QStringLiteral("Notes"),
                               input(QStringLiteral("Notes"), state_->noteField(), "stockToolsNote",
                                     &WindowsStockToolsState::setNote),
                               220),
                      0, Qt::AlignBottom);
    layout->addWidget(add, 0, Qt::AlignBottom);
    parts << panel(entry, "stockToolsEntry");
  }

  // 3. The operations.
  QList<QList<QWidget*>> lines;
  // Numbers the rows of the current page from 0; the number goes into the button names.
  int index = 0;
  for (const Json& r : state_->rows()) {
    const Json& vals = member(r, "values");
    const bool thisRow = state_->isEdited(r);
    QList<QWidget*> cells;
    // The title is preferred and the product name stands in when it is null. Only null counts, so
    // an empty title is shown as empty.
    const Json& title = member(r, "title").is_null() ? member(r, "product_name") : member(r, "title");
    cells << label(text(title));
    if (thisRow) {
      cells << unitField();
      QLineEdit* quantity = input(QStringLiteral("QT"), state_->quantityField(), "stockToolsQuantity",
                                  &WindowsStockToolsState::setQuantity);
      // Quantity and nature share one cell, because the table has no column for the nature and the
      // seven cells must match the seven titles.
      cells << column({quantity, natureField()}, 4);
    } else {
      const Json& unit = member(r, "unit_name");
      cells << label(unit.is_null() ? QStringLiteral("Unite") : text(unit));
      // The measured quantity comes first; the plain quantity is used when it is null.
      const Json& qt = member(vals, "qtmesure").is_null() ? member(vals, "quantite") : member(vals, "qtmesure");
      cells << label(text(qt));
    }
    cells << label(money(member(vals, "prix"), currency));
    cells << label(money(member(vals, "couttotal"), currency));
    if (thisRow) {
      cells << input(QStringLiteral("Notes"), state_->noteField(), "stockToolsNote", &WindowsStockToolsState::setNote);
    } else {
      cells << label(text(member(vals, "raison")));
    }
    QList<QWidget*> buttons;
    const QString prefix = QStringLiteral("stockToolsRow-%1-").arg(index);
    // Collects the buttons of one row. The lambdas passed in copy the row, because the state may
    // have replaced its rows by the time of the click.
    auto add = [&](const char* icon, const QString& tip, const QString& op, std::function<void()> run) {
      QToolButton* b = iconButton(icon, tip, prefix + op, this);
      b->setEnabled(!locked);
      connect(b, &QToolButton::clicked, this, std::move(run));
      buttons << b;
    };
    // The edited row offers save and cancel in place of the pen. The further actions below still
    // depend on what the row itself allows.
    if (thisRow) {
      add(kSave, QStringLiteral("Enregistrer le brouillon"), "save", [this, r] { state_->lossSave(QStringLiteral("draft"), r); });
      add(kCross, QStringLiteral("Annuler la modification"), "cancel", [this] { state_->cancelLossEdit(); });
    } else if (holds(r, "edit")) {
      add(kPen, QStringLiteral("Modifier le brouillon"), "edit", [this, r] { state_->editLoss(r); });
    }
    if (holds(r, "reopen"))
      add(kUndo, QStringLiteral("Reprendre le mouvement"), "reopen", [this, r] { state_->lossAction(QStringLiteral("reopen"), r); });
    // Confirming is withheld from all rows while one is being edited, so that typed changes are
    // saved or dropped first.
    if (holds(r, "confirm") && !editing)
      add(kCheck, QStringLiteral("Enregistrer la perte ou le surplus"), "confirm",
          [this, r] { state_->lossAction(QStringLiteral("confirm"), r); });
    if (holds(r, "delete"))
      add(kBin, QStringLiteral("Supprimer le brouillon"), "delete", [this, r] { state_->lossAction(QStringLiteral("delete"), r); });
    // Even without buttons this adds an empty box, so the row has a cell for the last column.
    cells << row(buttons, 2);
    lines << cells;
    ++index;
  }
  QList<QWidget*> inside;
  // The order of the titles is the order in which the cells were added above; a new column needs a
  // change in both places.
  inside << table({QStringLiteral("Service"), QStringLiteral("Mesure"), QStringLiteral("QT"), QStringLiteral("PRIX"),
                   QStringLiteral("TOTAL"), QStringLiteral("Notes"), QStringLiteral("Actions")},
                  lines, headerColour(this), this, "stockToolsLossTable");
  if (lines.isEmpty()) inside << label(QStringLiteral("Aucun mouvement."), 14, false, "stockToolsEmpty");
  inside << pagination();
  parts << panel(column(inside), "stockToolsLossList");
  return column(parts, 12);
}

// Follows the same plan as buildLosses(): the form for a new entry gives way to fields inside the
// row when one is edited, as both write to the same state fields.
QWidget* WindowsStockTools::buildCash() {
  const bool locked = state_->locked();
  const bool editing = state_->edited().has_value();
  const QString currency = state_->currency();
  const std::optional<QString>& date = state_->dateFilter();
  QList<QWidget*> parts;

  auto natureField = [this, locked]() { return lossNature(this, state_, locked); };
  auto input = [this, locked](const QString& caption, const QString& value, const QString& name,
                              void (WindowsStockToolsState::*set)(QString)) {
    return stateInput(this, state_, locked, caption, value, name, set);
  };
  // The caption starts with "Montant", which makes lineEdit() show "0.00" as the hint. It also
  // serves as the column title below.
  const QString baseCaption = QStringLiteral("Montant ") + currency;

  // 1. The heading with the date filter.
  {
    auto* head = new QWidget;
    auto* layout = new QHBoxLayout(head);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = label(QStringLiteral("CONTRÔLE DE CAISSE"), 12, true, "stockToolsCashHeading");
    heading->setStyleSheet(QStringLiteral("font-size:12px;font-weight:700;letter-spacing:1px;color:%1;")
                               .arg(shell_palette::css(shell_palette::primary(this))));
    layout->addWidget(column({heading, label(QStringLiteral("Pertes et surplus"), 20, true, "stockToolsViewTitle"),
                              label(QStringLiteral("Enregistrez les écarts constatés et conservez un historique vérifiable."), 13)},
                             4),
                      1);
    auto* day = new QPushButton(date ? *date : QStringLiteral("Filtrer l’historique"));
    day->setObjectName("stockToolsDate");
    day->setIcon(drawn(kDate, this));
    windows_desktop_style::setButtonKind(day, windows_desktop_style::ButtonKind::Outlined);
    // The date filter is closed during an edit, because choosing another day could remove the
    // edited row from the list.
    day->setEnabled(!locked && !editing);
    connect(day, &QPushButton::clicked, this, [this] { state_->pickDate(); });
    layout->addWidget(day, 0, Qt::AlignVCenter);
    // The button to drop the filter exists only while a date is set; otherwise the date button
    // carries an invitation to choose one.
    if (date) {
      auto* all = iconButton(kCross, QStringLiteral("Toutes les dates"), "stockToolsAllDates", this);
      all->setEnabled(!locked && !editing);
      connect(all, &QToolButton::clicked, this, [this] { state_->clearDate(); });
      layout->addWidget(all, 0, Qt::AlignVCenter);
    }
    parts << panel(head, "stockToolsCashHead");
  }

  // 2. The summary tiles.
  {
    const Json& summary = member(state_->answer(), "summary");
    // The summary may name the losses "loss" or "pertes"; the first is used unless it is null.
    const Json& loss = member(summary, "loss").is_null() ? member(summary, "pertes") : member(summary, "loss");
    // The total covers more than the current page. If it is missing, the tile falls back to the
    // number of rows loaded here.
    const Json& count = member(state_->answer(), "total_count");
    const std::vector<std::pair<QString, QString>> tiles = {
        {QStringLiteral("Pertes"), money(loss, currency)},
        {QStringLiteral("Surplus"), money(member(summary, "surplus"), currency)},
        {QStringLiteral("Solde net"), money(member(summary, "net"), currency)},
        {QStringLiteral("Opérations"), count.is_null() ? QString::number(state_->rows().size()) : text(count)},
    };
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const auto& [caption, value] : tiles) {
      auto* caps = label(caption.toUpper(), 12, true);
      windows_desktop_style::setTextRole(caps, windows_desktop_style::TextRole::Muted);
      // The figure is named after its caption, for example "stockToolsStat-Pertes", so the tiles
      // can be told apart although their panels share one name.
      auto* figure = label(value, 18, true, "stockToolsStat-" + caption);
      layout->addWidget(panel(column({caps, figure}, 4), "stockToolsStat"), 1);
    }
    parts << line;
  }

  // 3. A new adjustment.
  if (!editing) {
    auto* save = action(QStringLiteral("Enregistrer"), nullptr, "stockToolsCashSave", this);
    save->setEnabled(!locked && state_->canWrite());
    // Takes no row: the save button of an edited row makes the same call, and the state knows from
    // its edited entry which of the two is meant.
    connect(save, &QPushButton::clicked, this, [this] { state_->cashSave(); });
    auto* fields = new QWidget;
    auto* layout = new QHBoxLayout(fields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(labelled(QStringLiteral("Nature"), natureField(), 130), 0, Qt::AlignBottom);
    layout->addWidget(labelled(baseCaption, input(baseCaption, state_->baseField(), "stockToolsBase", &WindowsStockToolsState::setBase), 150),
                      0, Qt::AlignBottom);
    layout->addWidget(labelled(QStringLiteral("Montant USD"),
                               input(QStringLiteral("Montant USD"), state_->usdField(), "stockToolsUsd",
                                     &WindowsStockToolsState::setUsd),
                               150),
                      0, Qt::AlignBottom);
    // Given no fixed width and the only stretch in the line, the comment takes the space that the
    // other fields leave.
    layout->addWidget(labelled(QStringLiteral("Motif ou commentaire"),
                               input(QStringLiteral("Motif ou commentaire"), state_->noteField(), "stockToolsCashNote",
                                     &WindowsStockToolsState::setNote)),
                      1, Qt::AlignBottom);
    layout->addWidget(save, 0, Qt::AlignBottom);
    parts << panel(column({label(QStringLiteral("Nouvel ajustement"), 16, true), fields}), "stockToolsAdjustment");
  }

  // 4. The operations.
  QList<QList<QWidget*>> lines;
  int index = 0;
  for (const Json& r : state_->rows()) {
    const Json& vals = member(r, "values");
    const bool thisRow = state_->isEdited(r);
    QList<QWidget*> cells;
    // Three fields replace three labels, so the edited row has as many cells as the others and the
    // columns hold.
    if (thisRow) {
      cells << natureField();
      cells << input(baseCaption, state_->baseField(), "stockToolsBase", &WindowsStockToolsState::setBase);
      cells << input(QStringLiteral("Montant USD"), state_->usdField(), "stockToolsUsd", &WindowsStockToolsState::setUsd);
    } else {
      // The number 1 is shown as a surplus, any other as a loss.
      cells << label(business_api::number(member(vals, "pertesurplus")) == 1 ? QStringLiteral("Surplus") : QStringLiteral("Perte"));
      cells << label(QString::fromStdString(business_api::amount(member(vals, "gourdes"))));
      cells << label(QString::fromStdString(business_api::amount(member(vals, "dollar"))));
    }
    // The rate is shown as text in an edited row too, as the form has no field for it.
    cells << label(QString::fromStdString(business_api::amount(member(vals, "taux"))));
    if (thisRow) {
      cells << input(QStringLiteral("Commentaire"), state_->noteField(), "stockToolsCashNote", &WindowsStockToolsState::setNote);
    } else {
      cells << label(text(member(vals, "note")));
    }
    // The agent's name from the row is preferred; the value stored with the entry is used when it
    // is null.
    const Json& agent = member(r, "agent_name").is_null() ? member(vals, "agent") : member(r, "agent_name");
    cells << label(text(agent));
    cells << label(text(member(vals, "dateperte")));
    QList<QWidget*> buttons;
    const QString prefix = QStringLiteral("stockToolsRow-%1-").arg(index);
    auto add = [&](const char* icon, const QString& tip, const QString& op, std::function<void()> run) {
      QToolButton* b = iconButton(icon, tip, prefix + op, this);
      b->setEnabled(!locked);
      connect(b, &QToolButton::clicked, this, std::move(run));
      buttons << b;
    };
    // The edited row shows save and cancel alone. Here, unlike in the product list, deleting has
    // to wait until the edit is over.
    if (thisRow) {
      add(kSave, QStringLiteral("Enregistrer la modification"), "save", [this] { state_->cashSave(); });
      add(kCross, QStringLiteral("Annuler"), "cancel", [this] { state_->cancelCashEdit(); });
    } else {
      if (holds(r, "edit")) add(kPen, QStringLiteral("Modifier"), "edit", [this, r] { state_->editCash(r); });
      if (holds(r, "delete")) add(kBin, QStringLiteral("Supprimer"), "delete", [this, r] { state_->cashDelete(r); });
    }
    cells << row(buttons, 2);
    lines << cells;
    ++index;
  }
  QList<QWidget*> inside;
  // The title states the active filter, so an empty list can be understood as empty for that day.
  inside << label(date ? QStringLiteral("Opérations du ") + *date : QStringLiteral("Toutes les opérations"), 16, true,
                  "stockToolsCashListTitle");
  inside << table({QStringLiteral("Nature"), baseCaption, QStringLiteral("Montant USD"), QStringLiteral("Taux"),
                   QStringLiteral("Commentaire"), QStringLiteral("Agent"), QStringLiteral("Date"), QStringLiteral("Actions")},
                  lines, headerColour(this), this, "stockToolsCashTable");
  // The note is added below the table, so the titles stay visible when there are no rows.
  if (lines.isEmpty())
    inside << label(QStringLiteral("Aucune perte ni aucun surplus pour cette sélection."), 14, false, "stockToolsEmpty");
  inside << pagination();
  parts << panel(column(inside), "stockToolsCashList");
  return column(parts, 12);
}
