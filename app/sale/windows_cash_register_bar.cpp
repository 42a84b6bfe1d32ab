/*
 * Shows the state of the cashier's register in one line and runs the requests behind its buttons.
 * The flows are coroutines that leave a reply in status_ or a failure in error_, then call
 * render(), which derives the text, colours and buttons from those two and the flags. working_
 * keeps the status, opening and refresh requests from overlapping: it is set before the request
 * goes out and cleared once it ends. A flow may outlive the bar, so those that use the bar after a
 * wait take a guard first and test it before touching a member.
 */
#include "app/sale/windows_cash_register_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_operations.h"
#include "app/data/store_record.h"
#include "app/ui/modal_frame.h"
#include "app/ui/widget_screen_host.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_pages.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// A register whose "fin" holds this text has not been closed; historyRow shows a word in its
// place.
constexpr const char* kStillOpen = "0000-00-00 00:00:00";

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }
// Call it inside a catch block only: elsewhere there is no current exception to describe.
QString failureText() { return QString::fromStdString(store_record::failureText(std::current_exception())); }

}  // namespace

WindowsCashRegisterBar::WindowsCashRegisterBar(BusinessApi api, QWidget* parent)
    : QFrame(parent), api_(std::move(api)) {
  setObjectName("cashRegisterBar");
  setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 6, 4);
  row->setSpacing(8);
  lock_ = new QLabel(this);
  lock_->setObjectName("cashRegisterLock");
  lock_->setFixedSize(18, 18);
  row->addWidget(lock_);
  text_ = new QLabel(this);
  // The line can hold text taken from a reply or a failure, which must appear as written and not
  // be read as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setObjectName("cashRegisterMessage");
  text_->setWordWrap(false);
  row->addWidget(text_, 1);

  open_ = new QPushButton(QStringLiteral("Ouvrir ma caisse"), this);
  open_->setObjectName("cashRegisterOpen");
  close_ = new QPushButton(QStringLiteral("Fermer ma caisse"), this);
  close_->setObjectName("cashRegisterClose");
  for (QPushButton* b : {open_, close_}) {
    windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Text);
    row->addWidget(b);
  }
  history_ = new QToolButton(this);
  history_->setObjectName("cashRegisterHistory");
  history_->setToolTip(QStringLiteral("Liste des caisses"));
  refresh_ = new QToolButton(this);
  refresh_->setObjectName("cashRegisterRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser la caisse"));
  for (QToolButton* b : {history_, refresh_}) {
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    row->addWidget(b);
  }

  // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
  // being awaited. Nothing here waits for the end of a flow, so each flow has to cope by itself
  // with a second click or a bar that has gone.
  connect(open_, &QPushButton::clicked, this, [this] { openRegister(); });
  connect(close_, &QPushButton::clicked, this, [this] { closeRegister(); });
  connect(history_, &QToolButton::clicked, this, [this] { showHistory(); });
  connect(refresh_, &QToolButton::clicked, this, [this] { refresh(); });
  // A bar kept open while the cashier picks the other appearance takes it.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { render(); });
  render();
}

// Kept apart from working_, which belongs to the bar's own requests: the end of one must not
// enable the buttons while the other still holds. A request already running is not stopped.
void WindowsCashRegisterBar::setBusy(bool busy) {
  busy_ = busy;
  render();
}

void WindowsCashRegisterBar::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (started_) return;
  // Set before the load, so that a bar hidden and shown again, by its workspace or by render(),
  // does not load a second time.
  started_ = true;
  loadStatus();
}

// The order of the tests is the priority: a held error hides the status, and a "sync_message"
// replaces the register number. An open register 12 with "offline" set and no "sync_message" reads
// "Caisse n° 12 ouverte · locale".
QString WindowsCashRegisterBar::message(const std::optional<Json>& status, const std::optional<QString>& error) {
  if (error) return *error;
  const bool open = status && store_record::isTrue(*status, "open");
  if (status && status->is_object() && status->contains("sync_message"))
    return (open ? QStringLiteral("Caisse ouverte") : QStringLiteral("Caisse fermée")) + QStringLiteral(" · ") +
           text((*status)["sync_message"]);
  if (!status) return QStringLiteral("Vérification de la caisse…");
  if (open)
    return QStringLiteral("Caisse n° ") + text(store_record::member(*status, "number")) + QStringLiteral(" ouverte") +
           (store_record::isTrue(*status, "offline") ? QStringLiteral(" · locale") : QString());
  return QStringLiteral("Caisse fermée — ouvrez-la avant de vendre.");
}

// The cells follow the order of the column headers in showHistory; change both together.
QStringList WindowsCashRegisterBar::historyRow(const Json& entry) {
  const Json& end = store_record::member(entry, "fin");
  return {text(store_record::member(entry, "caisse")), text(store_record::member(entry, "agentouverture")),
          text(store_record::member(entry, "debut")),
          end.is_string() && end.get<std::string>() == kStillOpen ? QStringLiteral("Ouverte") : text(end),
          text(store_record::member(entry, "agentfin"))};
}

void WindowsCashRegisterBar::render() {
  // Two flags, because there is a third case: without a status, or with an "enabled" that is not a
  // boolean, both are false. The bar then stays visible but offers no opening.
  const bool enabled = status_ && store_record::member(*status_, "enabled") == Json(true);
  const bool disabled = status_ && store_record::member(*status_, "enabled") == Json(false);
  const bool open = status_ && store_record::isTrue(*status_, "open");
  // A company without cash registers gets no bar at all.
  if (disabled && !isHidden()) {
    // Remembers that the status hid the bar, so that a bar hidden by its owner is not shown by
    // mistake. A failed load clears the status, which brings the bar back with its error.
    hiddenByStatus_ = true;
    hide();
  } else if (!disabled && hiddenByStatus_) {
    hiddenByStatus_ = false;
    show();
  }

  // The application's palette: the bar's own, once its fill is set, keeps
  // the fill of the appearance it was styled in.
  const bool dark = shell_palette::dark(nullptr);
  const QColor ink = error_ ? (dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xC6, 0x28, 0x28))
                            : (dark ? QColor(0x9F, 0xC8, 0xFF) : QColor(0x0D, 0x2E, 0x5C));
  text_->setText(message(status_, error_));
  text_->setStyleSheet(QStringLiteral("QLabel#cashRegisterMessage { font-size: 12px; color: %1; }")
                           .arg(shell_palette::css(ink)));
  lock_->setPixmap(sale_icons::icon(open ? "lock_open" : "lock", ink, 18).pixmap(18, 18));

  open_->setVisible(enabled && !open);
  // An open register that this cashier may not close shows neither button, since opening needs a
  // closed one.
  close_->setVisible(open && status_ && store_record::isTrue(*status_, "can_close"));
  history_->setVisible(status_ && store_record::isTrue(*status_, "can_view_history"));
  const QColor iconInk = shell_palette::primary(nullptr);
  history_->setIcon(sale_icons::icon("list", iconInk, 18));
  refresh_->setIcon(sale_icons::icon("refresh", iconInk, 18));
  const bool active = !working_ && !busy_;
  for (QWidget* b : std::initializer_list<QWidget*>{open_, close_, history_, refresh_}) b->setEnabled(active);

  const QColor fill = desktop_ui::desktopSurface(this);
  // QLabel is itself a QFrame, so the object name in the selector is what keeps this fill and
  // shape off the bar's labels.
  const QString css = desktop_ui::desktopPanelShape(this).css(QStringLiteral("QFrame#cashRegisterBar"), fill);
  desktop_ui::setSheet(this, css);
}

QCoro::Task<void> WindowsCashRegisterBar::loadStatus() {
  // A load asked before the bar shows (inside a closed fold) counts as the first.
  started_ = true;
  // The flag is tested and set with no wait between, so two calls cannot both get through.
  if (working_) co_return;
  working_ = true;
  render();
  auto guard = receiverGuard(this);
  // Copied: the bar may be gone when the reply comes, the callback is still told.
  StatusCallback onStatus = onStatus_;
  BusinessApi api = api_;
  try {
    Json reply = co_await api.call("cash_register_status");
    // The callback runs before status_ is replaced: it must use the reply it is given, because
    // status() still returns the previous one.
    if (onStatus) onStatus(reply);
    if (guard) {
      status_ = std::move(reply);
      error_.reset();
    }
  } catch (...) {
    if (guard) {
      // An old status is dropped here, so the buttons that depend on it disappear and only the
      // error and the refresh remain.
      status_.reset();
      if (onStatus) onStatus(std::nullopt);
      error_ = failureText();
    }
  }
  if (!guard) co_return;
  working_ = false;
  render();
}

QCoro::Task<void> WindowsCashRegisterBar::openRegister() {
  if (working_) co_return;
  auto guard = receiverGuard(this);
  const bool accepted = co_await modal_frame::confirm(
      this, QStringLiteral("cashOpenConfirm"), QStringLiteral("Ouvrir ma caisse"),
      QStringLiteral("Une nouvelle caisse sera ouverte à votre nom. Son numéro sera attribué automatiquement."),
      QStringLiteral("Ouvrir"), 360);
  // The question leaves the bar free, so by the time it is answered the bar may have gone or
  // another request may have started; either one cancels the opening.
  if (!accepted || !guard || working_) co_return;
  working_ = true;
  render();
  StatusCallback onStatus = onStatus_;
  BusinessApi api = api_;
  try {
    Json reply = co_await api.call("cash_open");
    if (onStatus) onStatus(reply);
    if (guard) {
      if (store_record::isTrue(reply, "created") && onOpened_) {
        // Called through a copy, since the callback may destroy the bar and onOpened_ with it. The
        // guard is tested again afterwards for the same reason.
        auto opened = onOpened_;
        opened();
      }
    }
    if (guard) {
      status_ = std::move(reply);
      error_.reset();
    }
  } catch (...) {
    // Unlike a failed load, a failed opening keeps the last known status, so the opening button
    // stays there for another try.
    if (guard) error_ = failureText();
  }
  if (!guard) co_return;
  working_ = false;
  render();
}

QCoro::Task<void> WindowsCashRegisterBar::refresh() {
  if (working_) co_return;
  working_ = true;
  render();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  std::optional<QString> failure;
  try {
    co_await OfflineOperations::retry(api);
    co_await OfflineOperations::sync(api);
  } catch (...) {
    failure = failureText();
  }
  if (!guard) co_return;
  if (failure) error_ = failure;
  // Must be cleared before loadStatus, which returns at once while working_ is set and would leave
  // the old status on display.
  working_ = false;
  render();
  co_await loadStatus();
}

QCoro::Task<void> WindowsCashRegisterBar::closeRegister() {
  auto guard = receiverGuard(this);
  WidgetScreenHost host(this, api_);
  co_await host.open(Destination::Cash, Json::object());
  // The cash page may have closed the register, so the status is read again once the host's call
  // completes.
  if (guard) co_await guard->loadStatus();
}

QCoro::Task<void> WindowsCashRegisterBar::showHistory() {
  modal_frame::Frame f =
      modal_frame::frame(this, QStringLiteral("cashHistoryDialog"), QStringLiteral("Liste des caisses"), 850, 420);
  QPointer<QDialog> dialog = f.dialog;
  auto* progress = new QProgressBar(f.dialog);
  progress->setObjectName("cashHistoryProgress");
  // An empty range makes Qt show a busy indicator instead of a percentage.
  progress->setRange(0, 0);
  progress->setMaximumWidth(160);
  f.body->addStretch(1);
  f.body->addWidget(progress, 0, Qt::AlignCenter);
  f.body->addStretch(1);
  QPushButton* close = f.addButton(QStringLiteral("Fermer"));
  close->setObjectName("cashHistoryClose");
  connect(close, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QVBoxLayout* body = f.body;

  // The dialog fills itself when the answer comes; it may be closed before.
  auto fill = [](QPointer<QDialog> dialog, QVBoxLayout* body, QProgressBar* progress,
                 BusinessApi api) -> QCoro::Task<void> {
    // This coroutine captures nothing and works on its parameters, which live in its own frame. It
    // can therefore finish after showHistory, the lambda object or the bar has gone.
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
      reply = co_await api.call("cash_register_history");
    } catch (...) {
      failure = failureText();
    }
    // The layout and the progress bar belong to the dialog, so this one test covers all three
    // pointers.
    if (!dialog) co_return;
    // Deleting the widget also takes its item out of the layout. The loop then removes the two
    // stretches, which would otherwise share the height with the message or the table.
    delete progress;
    while (body->count() > 0) delete body->takeAt(0);
    const Json registers = reply ? store_record::member(*reply, "registers") : Json();
    // A failure, a reply without a list and an empty list all end in a single centred label; only
    // the first has its own text.
    if (failure || !registers.is_array() || registers.empty()) {
      auto* label = new QLabel(failure ? *failure : QStringLiteral("Aucune caisse."), dialog.data());
      label->setTextFormat(Qt::PlainText);
      label->setObjectName("cashHistoryMessage");
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignCenter);
      body->addWidget(label, 1);
      co_return;
    }
    const QStringList headers = {QStringLiteral("N°"), QStringLiteral("Auteur"), QStringLiteral("Ouverture"),
                                 QStringLiteral("Fermeture"), QStringLiteral("Fermée par")};
    auto* table = new QTableWidget(static_cast<int>(registers.size()), headers.size(), dialog.data());
    table->setObjectName("cashHistoryTable");
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    int r = 0;
    for (const Json& entry : registers) {
      const QStringList cells = historyRow(entry);
      for (int c = 0; c < cells.size(); ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
      ++r;
    }
    table->resizeColumnsToContents();
    body->addWidget(table, 1);
  };
  // Started without being awaited: it runs up to its request and returns, so the dialog opens at
  // once with the busy indicator. Awaiting it would hold the dialog back until the reply.
  fill(dialog, body, progress, api_);
  co_await ModalFrame::run(f.dialog);
}
