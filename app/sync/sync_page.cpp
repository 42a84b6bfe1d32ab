/*
 * Builds the fixed widgets once in the constructor, then redraw() copies the state into them each
 * time SyncPageState emits changed() or the theme mode changes. Clicks on the page go to the
 * state, and its signal brings the result back to the screen. redraw() makes the cards again
 * through card() when the shown items or dark mode differ, and otherwise only switches their
 * buttons on or off. The details dialog is a coroutine handed to the state as a callback, so the
 * state can wait for it to close.
 */
#include "app/sync/sync_page.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_theme_controller.h"

namespace {

const char kIntro[] =
    "Opérations conservées sur cet ordinateur pour cette entreprise. Les conflits ne sont jamais écrasés "
    "automatiquement.";
const char kEmpty[] = "Aucune opération dans cette catégorie.";
const char kConflictNote[] =
    "Comparez les données avec le web avant toute correction. Réessayer conserve la demande originale.";
const char kKept[] = "Opération conservée sur cet appareil.";
const char kOrder[] =
    "La synchronisation respecte l’ordre des opérations. En cas de conflit, corrigez la cause indiquée puis "
    "réessayez. La demande originale et les montants restent conservés.";

// These sign colours do not come from the theme, so they are the same in light and dark mode.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kDarkOrange(0xE6, 0x6A, 0x00);
const QColor kBlue(0x19, 0x76, 0xD2);

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Plain text is forced because QLabel otherwise guesses the format: a label or error text holding
// "<b>" must show those characters, not turn bold.
QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The details of an operation or proforma item; completes when it is closed.
QCoro::Task<void> showDetails(SyncItem item, QPointer<QWidget> context) {
  // context is empty if the page went away before this ran; the dialog then opens without a parent
  // instead of reading a dead widget.
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName("syncDetailsDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(qs(item.label));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  auto* title = new QLabel(qs(item.label), dialog);
  title->setTextFormat(Qt::PlainText);
  title->setObjectName("syncDetailsTitle");
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  column->addWidget(title);
  // An item without an error text shows kKept in its place, so the paragraph between the date and
  // the ordering advice is never blank.
  const QString text = qs(sync_overview::statusLabel(item.status)) + "\n" + SyncPageState::date(item.date) + "\n\n" +
                       (item.error.empty() ? QString(kKept) : qs(item.error)) + "\n\n" + kOrder + "\n\n" +
                       "Référence : " + qs(item.key);
  auto* body = wrapped(text, dialog);
  body->setObjectName("syncDetailsText");
  body->setFixedWidth(520);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(body);
  auto* close = new QPushButton("Fermer", dialog);
  close->setObjectName("syncDetailsClose");
  windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Text);
  // reject() ends in done(), which emits finished and, with WA_DeleteOnClose, also deletes the
  // dialog. The wait below ends on that same signal, so the dialog must not be used after it.
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  column->addWidget(close, 0, Qt::AlignRight);
  QPointer<QDialog> guard(dialog);
  // open() returns at once, unlike exec(), so the event loop keeps running and the coroutine does
  // the waiting. The guard covers a dialog destroyed before the wait begins.
  dialog->open();
  if (guard) co_await qCoro(dialog, &QDialog::finished);
}

}  // namespace

// ---- screen ------------------------------------------------------------------

SyncPage::SyncPage(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("syncPage");
  setAutoFillBackground(true);
  state_ = new SyncPageState(api, this);
  // host and details are both set before start() at the end of the constructor, so the state has
  // them from its first work on. The callback holds a QPointer, which turns null if the page is
  // destroyed first.
  state_->host = std::make_shared<WidgetScreenHost>(this, api);
  QPointer<SyncPage> self(this);
  state_->details = [self](SyncItem item) { return showDetails(std::move(item), self.data()); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(business_widgets::businessBar("Synchronisation", {page_navigator::backButton(this)}));
  progress_ = new QProgressBar(this);
  progress_->setObjectName("syncProgress");
  // An empty range makes Qt draw a moving busy bar without a percentage; redraw() only shows or
  // hides it.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  column->addWidget(progress_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(10);

  auto* name = wrapped(qs(api.company().name), body);
  name->setObjectName("syncCompany");
  windows_desktop_style::setTextRole(name, windows_desktop_style::TextRole::TitleSmall);
  content->addWidget(name);
  auto* intro = wrapped(kIntro, body);
  windows_desktop_style::setTextRole(intro, windows_desktop_style::TextRole::Muted);
  content->addWidget(intro);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  syncAll_ = new QPushButton("Synchroniser", body);
  syncAll_->setObjectName("syncAll");
  windows_desktop_style::setButtonKind(syncAll_, windows_desktop_style::ButtonKind::Filled);
  syncAll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(syncAll_, &QPushButton::clicked, this, [this] { state_->retry(); });
  actions->addWidget(syncAll_, 1);
  reload_ = new QToolButton(body);
  reload_->setObjectName("syncReload");
  reload_->setToolTip("Actualiser la liste");
  connect(reload_, &QToolButton::clicked, this, [this] { state_->refresh(); });
  actions->addWidget(reload_);
  content->addLayout(actions);

  error_ = wrapped(QString(), body);
  error_->setObjectName("syncError");
  content->addWidget(error_);

  auto* chipScroll = new QScrollArea(body);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setWidgetResizable(true);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* chipRow = new QWidget(chipScroll);
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  for (const auto& [filter, label] : sync_page::filters()) {
    auto* chip = new QPushButton(label, chipRow);
    chip->setObjectName("syncChip-" + filter);
    windows_desktop_style::setButtonKind(chip, windows_desktop_style::ButtonKind::Chip);
    // The lambda runs long after this loop, so it takes its own copy of the filter key.
    const QString chosen = filter;
    connect(chip, &QPushButton::clicked, this, [this, chosen] { state_->setFilter(chosen); });
    chips->addWidget(chip);
    chips_.emplace_back(filter, chip);
  }
  chips->addStretch(1);
  chipScroll->setWidget(chipRow);
  // The scroll area takes the height of the chip row plus 4 pixels: a hint of 32 gives 36. The
  // vertical bar is off, so chips too wide for the page scroll sideways.
  chipScroll->setFixedHeight(chipRow->sizeHint().height() + 4);
  content->addWidget(chipScroll);

  list_ = new QWidget(body);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(10);
  content->addWidget(list_);
  content->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);

  // Both connections come before start(), so a change it emits reaches redraw(). The direct
  // redraw() fills the widgets from the initial state first. The theme controller is shared and
  // outlives the page; naming this as receiver ends the connection with the page.
  connect(state_, &SyncPageState::changed, this, &SyncPage::redraw);
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, &SyncPage::redraw);
  redraw();
  state_->start();
}

void SyncPage::redraw() {
  const bool busy = state_->busy();
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  // Icons are painted in a fixed colour when made, so they are made again here to follow the
  // theme. The filled-button colour wins when the theme defines one, otherwise onPrimary is used.
  syncAll_->setIcon(shell_icons::icon(
      "sync", theme.filledForeground.isValid() ? theme.filledForeground : theme.scheme.onPrimary, 18));
  reload_->setIcon(shell_icons::icon("refresh", desktop_ui::desktopMuted(this), 20));
  progress_->setVisible(busy);
  syncAll_->setEnabled(!busy);
  reload_->setEnabled(!busy);
  const QColor errorColour = WindowsThemeController::instance().theme().scheme.error;
  error_->setStyleSheet("color: " + errorColour.name() + ";");
  error_->setText(state_->errorText());
  error_->setVisible(!state_->errorText().isEmpty());
  for (auto& [filter, chip] : chips_) {
    // The result is used without an end check: chips_ was filled from filters(), so each key is
    // found as long as that list stays the same. Starting from the plain label also keeps counts
    // from piling up: 3 items give "label (3)", and a later 4 gives "label (4)".
    const QString label = std::find_if(sync_page::filters().begin(), sync_page::filters().end(),
                                       [&](const auto& f) { return f.first == filter; })
                              ->second;
    chip->setText(label + " (" + QString::number(state_->selected(filter).size()) + ")");
    chip->setChecked(filter == state_->filter());
  }
  // The cards are made again only when what they show changed; the 5 s
  // read mostly finds the same items and only the busy state moves.
  std::vector<SyncItem> shown = state_->selected(state_->filter());
  const bool dark = WindowsThemeController::instance().dark();
  // The count matters on the first call: shown and shownItems_ can both be empty then, and
  // equality alone would return before the empty label was made. After a build the layout holds
  // that label or at least one card. Dark mode is compared because the cards carry coloured icons.
  if (listLayout_->count() > 0 && shown == shownItems_ && dark == shownDark_) {
    // A button without the alwaysOff property reads as false, so "Consulter" follows busy alone,
    // while a retry button marked alwaysOff stays disabled when the work ends.
    for (QPushButton* button : list_->findChildren<QPushButton*>())
      button->setEnabled(!busy && !button->property("alwaysOff").toBool());
    return;
  }
  shownItems_ = shown;
  shownDark_ = dark;
  // takeAt() hands over the layout item but not its widget, so each is freed separately. The
  // widget goes through deleteLater() because this may run inside a click on one of its own
  // buttons, and deleting the sender there would crash.
  while (QLayoutItem* old = listLayout_->takeAt(0)) {
    if (QWidget* widget = old->widget()) widget->deleteLater();
    delete old;
  }
  if (shown.empty()) {
    auto* empty = new QLabel(kEmpty, list_);
    empty->setObjectName("syncEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 32, 0, 32);
    windows_desktop_style::setTextRole(empty, windows_desktop_style::TextRole::Muted);
    listLayout_->addWidget(empty);
    return;
  }
  for (const SyncItem& item : shown) listLayout_->addWidget(card(item));
}

// A card is a snapshot of its item, owned by list_. redraw() keeps it while the items and dark
// mode are equal, so anything added here that depends on other state would go stale; busy is the
// exception, as redraw() applies it to the buttons of kept cards.
QWidget* SyncPage::card(const SyncItem& item) {
  auto* frame = new QFrame(list_);
  frame->setObjectName("syncItem-" + qs(item.key));
  frame->setProperty("card", true);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* sign = new QLabel(frame);
  sign->setObjectName("syncItemSign");
  // The blue "sync" sign is the fallback for a status not named below. "error" keeps that icon and
  // changes only its colour, so the warning icon marks conflicts alone.
  const char* signName = "sync";
  QColor signColour = kBlue;
  if (item.status == "synced") {
    signName = "check_circle";
    signColour = kGreen;
  } else if (item.status == "conflict") {
    signName = "warning";
    signColour = kDarkOrange;
  } else if (item.status == "error") {
    signColour = kDarkOrange;
  }
  sign->setProperty("sign", QString(signName));
  sign->setPixmap(shell_icons::pixmap(signName, signColour, 20, devicePixelRatioF()));
  head->addWidget(sign, 0, Qt::AlignTop);
  auto* label = wrapped(qs(item.label), frame);
  label->setObjectName("syncItemLabel");
  windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::TitleSmall);
  head->addWidget(label, 1);
  column->addLayout(head);

  QString line = qs(sync_overview::statusLabel(item.status));
  const QString when = SyncPageState::date(item.date);
  // An item without a date shows the status alone, with no dangling separator.
  if (!when.isEmpty()) line += " · " + when;
  auto* status = wrapped(line, frame);
  status->setObjectName("syncItemStatus");
  windows_desktop_style::setTextRole(status, windows_desktop_style::TextRole::BodySmall);
  column->addWidget(status);
  if (!item.error.empty()) {
    auto* error = wrapped(qs(item.error), frame);
    error->setObjectName("syncItemError");
    windows_desktop_style::setTextRole(error, windows_desktop_style::TextRole::Muted);
    column->addWidget(error);
  }
  if (item.status == "conflict") {
    auto* note = wrapped(kConflictNote, frame);
    note->setObjectName("syncItemConflictNote");
    windows_desktop_style::setTextRole(note, windows_desktop_style::TextRole::Muted);
    column->addWidget(note);
  }
  // A synced item gets no buttons at all.
  if (item.status != "synced") {
    const bool busy = state_->busy();
    const QColor ink = WindowsThemeController::instance().theme().scheme.primary;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* retry = new QPushButton("Réessayer", frame);
    retry->setObjectName("syncItemRetry");
    retry->setIcon(shell_icons::icon("refresh", ink, 18));
    windows_desktop_style::setButtonKind(retry, windows_desktop_style::ButtonKind::Text);
    // An agenda change in conflict is never sent again.
    retry->setProperty("alwaysOff", item.kind == "calendar" && item.status == "conflict");
    // Must agree with the rule redraw() applies to kept cards. A "calendar" item in "conflict" is
    // disabled even when idle; the same kind in "error" is disabled only while busy.
    retry->setEnabled(!busy && !retry->property("alwaysOff").toBool());
    // item refers to an element of a list local to redraw(), gone by the time of a click, so the
    // lambda keeps a copy. The "Consulter" button below does the same.
    connect(retry, &QPushButton::clicked, this, [this, item] { state_->retry(item); });
    buttons->addWidget(retry);
    // Items of kind "sale" and "store" offer only the retry button; other kinds can also be
    // opened.
    if (item.kind != "sale" && item.kind != "store") {
      auto* open = new QPushButton("Consulter", frame);
      open->setObjectName("syncItemOpen");
      windows_desktop_style::setButtonKind(open, windows_desktop_style::ButtonKind::Text);
      open->setEnabled(!busy);
      connect(open, &QPushButton::clicked, this, [this, item] { state_->open(item); });
      buttons->addWidget(open);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
  }
  return frame;
}
