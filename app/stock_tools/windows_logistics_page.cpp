/*
 * Builds the equipment page once and then keeps its widgets in step with a
 * WindowsLogisticsPageState, which holds the data and the rules. Clicks and typing become calls on
 * the state; the state answers with its changed signal, which runs render(). render() copies flags
 * and texts onto the fixed widgets and calls renderRows() only when the rows or the lock differ
 * from what the list shows. The constructor fills the two dialog hooks and connects the signal
 * before it calls restore(), which reads the stored pending request and then loads a page. The
 * destructor closes the state first, so answers that arrive later change nothing.
 */
#include "app/stock_tools/windows_logistics_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/stock_tools/logistics_editor.h"
#include "app/stock_tools/logistics_history.h"
#include "app/stock_tools/windows_logistics_page_state.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using windows_desktop_style::ButtonKind;

// Without a parent the button is owned by nobody until it is added to a layout that belongs to a
// widget, so the result has to be placed.
QPushButton* button(const QString& text, const char* name, ButtonKind kind, QWidget* parent = nullptr) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  windows_desktop_style::setButtonKind(b, kind);
  return b;
}

// The muted colour is read from the context widget when the icon is made. An icon keeps that
// colour until it is drawn again.
QIcon glyph(const QString& body, const QWidget* context) {
  return desktop_ui::svgBodyIcon(body, desktop_ui::desktopMuted(context), 20);
}

// Outline glyphs of the page (24 x 24, "CUR" takes the colour).
const char* kHistoryGlyph =
    "<path d='M13 3a9 9 0 0 0-9 9H1l4 4 4-4H6a7 7 0 1 1 2.05 4.95l-1.42 1.42A9 9 0 1 0 13 3zm-1 5v5l4.25 2.52.77-1.28"
    "-3.52-2.09V8z' fill='CUR'/>";
const char* kEditGlyph =
    "<path d='M3 17.25V21h3.75L17.81 9.94l-3.75-3.75zM20.71 7.04a1 1 0 0 0 0-1.41l-2.34-2.34a1 1 0 0 0-1.41 0l-1.83 "
    "1.83 3.75 3.75z' fill='CUR'/>";
const char* kSearchGlyph =
    "<path d='M15.5 14h-.79l-.28-.27A6.47 6.47 0 0 0 16 9.5 6.5 6.5 0 1 0 9.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79l5 "
    "4.99L20.49 19zm-6 0C7.01 14 5 11.99 5 9.5S7.01 5 9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z' fill='CUR'/>";
const char* kScanGlyph =
    "<path d='M3 5v4h2V5h4V3H5a2 2 0 0 0-2 2zm2 10H3v4a2 2 0 0 0 2 2h4v-2H5zm14 4h-4v2h4a2 2 0 0 0 2-2v-4h-2zm0-16h-4v2h4v4h2V5"
    "a2 2 0 0 0-2-2zM7 7h2v10H7zm4 0h1v10h-1zm3 0h3v10h-3z' fill='CUR'/>";

}  // namespace

// Members are initialised in the order they are declared, api_ before state_, so the copy for the
// history dialog is taken before the parameter is moved into the state. The state is a child of
// the page and is deleted along with it.
WindowsLogisticsPage::WindowsLogisticsPage(BusinessApi api, QWidget* parent)
    : QWidget(parent), api_(api), state_(new WindowsLogisticsPageState(std::move(api), this)) {
  setObjectName("logisticsPage");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  refresh_ = new QPushButton;
  refresh_->setObjectName("logisticsRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(desktop_ui::icon(desktop_ui::Icon::Refresh, desktop_ui::desktopMuted(this), 20));
  windows_desktop_style::setButtonKind(refresh_, ButtonKind::Icon);
  column->addWidget(business_widgets::businessBar(QStringLiteral("Logistique"), {refresh_}));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(8);
  column->addLayout(body, 1);

  auto* tools = new QHBoxLayout;
  add_ = button(QStringLiteral("Ajouter un nouveau matériel"), "logisticsAdd", ButtonKind::Filled);
  tools->addWidget(add_);
  tools->addStretch(1);
  searchChip_ = button(QStringLiteral("Search"), "logisticsSearchChip", ButtonKind::Chip);
  scanChip_ = button(QStringLiteral("Scan"), "logisticsScanChip", ButtonKind::Chip);
  searchChip_->setCheckable(true);
  scanChip_->setCheckable(true);
  tools->addWidget(searchChip_);
  tools->addWidget(scanChip_);
  search_ = new QLineEdit;
  search_->setObjectName("logisticsSearch");
  search_->setFixedWidth(340);
  search_->setClearButtonEnabled(false);
  // The action starts with an empty icon; render() sets the magnifier or the barcode according to
  // the mode.
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  tools->addWidget(search_);
  body->addLayout(tools);

  progress_ = new QProgressBar;
  progress_->setObjectName("logisticsProgress");
  // A range of 0 to 0 makes Qt show a moving bar without a percentage, as the length of a load is
  // not known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body->addWidget(progress_);
  error_ = new QLabel;
  error_->setObjectName("logisticsError");
  error_->setWordWrap(true);
  // Failure messages can come from the service, so any markup in them is shown as written and not
  // interpreted.
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body->addWidget(error_);
  retryStore_ = button(QStringLiteral("Réessayer le stockage local"), "logisticsRetryStore", ButtonKind::Outlined);
  body->addWidget(retryStore_, 0, Qt::AlignLeft);
  // The text and its button sit in one widget so that render() can show or hide the whole line
  // with one call.
  pendingLine_ = new QWidget;
  auto* pending = new QHBoxLayout(pendingLine_);
  pending->setContentsMargins(0, 0, 0, 0);
  auto* pendingText = new QLabel(QStringLiteral("Opération en attente de confirmation."));
  pendingText->setObjectName("logisticsPendingText");
  pending->addWidget(pendingText);
  resume_ = button(QStringLiteral("Reprendre"), "logisticsResume", ButtonKind::Outlined);
  pending->addWidget(resume_);
  pending->addStretch(1);
  body->addWidget(pendingLine_);

  auto* heading = new QLabel(QStringLiteral("Matériels épuisables"));
  windows_desktop_style::setTextRole(heading, windows_desktop_style::TextRole::TitleSmall);
  body->addWidget(heading);

  // The list: at least 800 px wide, sideways scroll when the window is narrower.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("logisticsList");
  // The area follows the width of the viewport but stops at its own minimum: at 1000 px it is 1000
  // wide, at 600 px it stays 800 and the bar moves over the remaining 200.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* area = new QWidget;
  area->setMinimumWidth(800);
  auto* areaColumn = new QVBoxLayout(area);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  areaColumn->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName("logisticsHeader");
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(8, 6, 8, 6);
  // Both titles get stretch 1, as do the two text cells of a row in renderRows(). With the same
  // side margins of 8, titles and cells stay in line.
  for (const char* label : {"Matériel", "Localisation"}) {
    auto* l = new QLabel(QString::fromUtf8(label));
    windows_desktop_style::setTextRole(l, windows_desktop_style::TextRole::Muted);
    headerRow->addWidget(l, 1);
  }
  auto* actionsHead = new QWidget;
  // An empty head as wide as the actions cell of a row; the two widths of 110 have to change
  // together or the columns drift apart.
  actionsHead->setFixedWidth(110);
  headerRow->addWidget(actionsHead);
  areaColumn->addWidget(header);
  // A layout of its own for groups and rows, because renderRows() empties it completely. The
  // "nothing found" label is therefore placed outside it, in areaColumn.
  list_ = new QVBoxLayout;
  list_->setSpacing(0);
  areaColumn->addLayout(list_);
  empty_ = new QLabel(QStringLiteral("Aucun matériel trouvé."));
  empty_->setObjectName("logisticsEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  areaColumn->addWidget(empty_);
  areaColumn->addStretch(1);
  scroll->setWidget(area);
  body->addWidget(scroll, 1);

  auto* pager = new QHBoxLayout;
  pager->addStretch(1);
  previous_ = button(QStringLiteral("Précédent"), "logisticsPrevious", ButtonKind::Text);
  next_ = button(QStringLiteral("Suivant"), "logisticsNext", ButtonKind::Text);
  pager->addWidget(previous_);
  pager->addWidget(next_);
  body->addLayout(pager);

  // The handlers take a plain pointer, since the state is a child of the page and the connections
  // end with the page. The coroutines start at once and run on although the returned task is
  // dropped.
  WindowsLogisticsPageState* s = state_;
  connect(refresh_, &QPushButton::clicked, this, [s] { s->load(); });
  connect(add_, &QPushButton::clicked, this, [s] { s->editor(std::nullopt); });
  connect(searchChip_, &QPushButton::clicked, this, [s] { s->setScan(false); });
  // The focus moves to the field so that the scanned code and its Enter arrive there.
  connect(scanChip_, &QPushButton::clicked, this, [this, s] {
    s->setScan(true);
    search_->setFocus();
  });
  // textEdited reports typing by the user, not text set by code, so the state hears of real input
  // only.
  connect(search_, &QLineEdit::textEdited, this, [s](const QString& text) { s->setSearch(text); });
  connect(search_, &QLineEdit::returnPressed, this, [s] { s->submit(); });
  connect(retryStore_, &QPushButton::clicked, this, [s] { s->restore(); });
  connect(resume_, &QPushButton::clicked, this, [s] { s->resume(); });
  connect(previous_, &QPushButton::clicked, this, [s] { s->previous(); });
  connect(next_, &QPushButton::clicked, this, [s] { s->next(); });
  connect(state_, &WindowsLogisticsPageState::changed, this, &WindowsLogisticsPage::render);

  // The hooks are kept in the state and may be called at any time, so they hold a pointer that
  // turns null when the page is destroyed, and they then finish without opening a dialog.
  QPointer<WindowsLogisticsPage> self(this);
  state_->openEditor = [self](std::optional<Json> row, LogisticsSend send) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await LogisticsEditor::run(self, std::move(row), std::move(send), false);
  };
  // The history dialog makes requests of its own, which is why it gets api_ as well as the send
  // callback; the editor works through the callback alone.
  state_->openHistory = [self](Json row, LogisticsSend send, bool mayUse) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await LogisticsHistory::run(self, self->api_, std::move(row), std::move(send), mayUse);
  };
  // restore() signals after the store has answered, so this call gives the widgets their starting
  // state until then.
  render();
  state_->restore();
}

// The state outlives this body for a moment, as children are deleted by the base class. Closing it
// now stops the search pause and makes waiting coroutines leave at their next check.
WindowsLogisticsPage::~WindowsLogisticsPage() { state_->close(); }

// Runs after every changed signal and reads the state without altering it, so calling it once too
// often does no harm.
void WindowsLogisticsPage::render() {
  const WindowsLogisticsPageState& s = *state_;
  refresh_->setEnabled(s.canRefresh());
  add_->setVisible(s.showsAdd());
  add_->setEnabled(s.canAdd());
  searchChip_->setChecked(!s.scan());
  scanChip_->setChecked(s.scan());
  search_->setPlaceholderText(s.scan() ? QStringLiteral("Scanner le code puis Entrée") : QStringLiteral("Matériel ou catégorie"));
  searchIcon_->setIcon(glyph(s.scan() ? kScanGlyph : kSearchGlyph, this));
  progress_->setVisible(s.busy());
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  // The button stays visible until the store record has been read, as the page is locked for that
  // long.
  retryStore_->setVisible(!s.restored());
  pendingLine_->setVisible(s.pending().has_value());
  resume_->setEnabled(s.canResume());
  previous_->setEnabled(s.canPrevious());
  next_->setEnabled(s.canNext());
  empty_->setVisible(s.showsEmpty());
  // Compares by value to spare the row widgets when nothing in them changes. Switching to scan
  // mode, for instance, leaves the rows alone, while a load that sets busy changes the lock and
  // rebuilds them with disabled buttons.
  if (shownRows_ != s.rows() || shownLocked_ != s.locked()) renderRows();
}

// Rebuilds the whole list. The shown copies are stored first, since render() compares against them
// next time and the row indices below refer to shownRows_.
void WindowsLogisticsPage::renderRows() {
  const WindowsLogisticsPageState& s = *state_;
  shownRows_ = s.rows();
  shownLocked_ = s.locked();
  // takeAt() hands over the item without freeing it or its widget, so both are released here.
  // deleteLater() lets a button whose click is still being handled finish first. An empty layout
  // gives null and ends the loop.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  WindowsLogisticsPageState* state = state_;
  // Counts in display order across the groups: a group of two rows followed by one of three gives
  // logisticsRow0 to logisticsRow4.
  int index = 0;
  for (const auto& group : WindowsLogisticsPageState::groups(shownRows_)) {
    auto* heading = new QLabel(group.heading);
    heading->setObjectName("logisticsGroup");
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(8, 12, 8, 4);
    windows_desktop_style::setTextRole(heading, windows_desktop_style::TextRole::TitleSmall);
    list_->addWidget(heading);
    for (int i : group.rows) {
      // A copy, because the click handlers keep the row after shownRows_ has been replaced by a
      // later reply.
      const Json row = shownRows_[static_cast<std::size_t>(i)];
      auto* line = new QFrame;
      line->setObjectName(QStringLiteral("logisticsRow%1").arg(index++));
      line->setFrameShape(QFrame::NoFrame);
      auto* cells = new QHBoxLayout(line);
      cells->setContentsMargins(8, 6, 8, 6);
      auto* name = new QLabel(WindowsLogisticsPageState::name(row));
      name->setObjectName("logisticsRowName");
      name->setTextFormat(Qt::PlainText);
      name->setWordWrap(true);
      QFont bold = name->font();
      bold.setBold(true);
      name->setFont(bold);
      cells->addWidget(name, 1);
      auto* where = new QWidget;
      auto* whereColumn = new QVBoxLayout(where);
      whereColumn->setContentsMargins(0, 0, 0, 0);
      whereColumn->setSpacing(2);
      auto* location = new QLabel(WindowsLogisticsPageState::location(row));
      location->setObjectName("logisticsRowLocation");
      location->setTextFormat(Qt::PlainText);
      location->setWordWrap(true);
      whereColumn->addWidget(location);
      const QString life = WindowsLogisticsPageState::lifespan(row);
      // Without a lifespan no label is made, so the location is not followed by a blank line.
      if (!life.isEmpty()) {
        auto* lifeLabel = new QLabel(life);
        lifeLabel->setObjectName("logisticsRowLifespan");
        lifeLabel->setTextFormat(Qt::PlainText);
        QFont italic = lifeLabel->font();
        italic.setItalic(true);
        lifeLabel->setFont(italic);
        windows_desktop_style::setTextRole(lifeLabel, windows_desktop_style::TextRole::Muted);
        whereColumn->addWidget(lifeLabel);
      }
      cells->addWidget(where, 1);
      auto* actions = new QWidget;
      actions->setFixedWidth(110);
      auto* actionRow = new QHBoxLayout(actions);
      actionRow->setContentsMargins(0, 0, 0, 0);
      actionRow->addStretch(1);
      // This button is there for every row. Whether the user may record a use is worked out by
      // history() and passed on to the dialog.
      auto* use = new QPushButton;
      use->setObjectName("logisticsRowUse");
      use->setToolTip(QStringLiteral("Utilisation du matériel"));
      use->setIcon(glyph(kHistoryGlyph, this));
      windows_desktop_style::setButtonKind(use, ButtonKind::Icon);
      use->setEnabled(!shownLocked_);
      connect(use, &QPushButton::clicked, this, [state, row] { state->history(row); });
      actionRow->addWidget(use);
      // Only rows whose actions contain "edit" or "save" get this button; the stretch before the
      // buttons keeps them at the right edge either way.
      if (WindowsLogisticsPageState::canEdit(row)) {
        auto* edit = new QPushButton;
        edit->setObjectName("logisticsRowEdit");
        edit->setToolTip(QStringLiteral("Modifier le matériel"));
        edit->setIcon(glyph(kEditGlyph, this));
        windows_desktop_style::setButtonKind(edit, ButtonKind::Icon);
        edit->setEnabled(!shownLocked_);
        connect(edit, &QPushButton::clicked, this, [state, row] { state->editor(row); });
        actionRow->addWidget(edit);
      }
      cells->addWidget(actions);
      list_->addWidget(line);
    }
  }
}
