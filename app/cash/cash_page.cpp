/*
 * Builds the cash closure screen and connects it to its state object. User actions in the
 * workspace go to CashPageState; its changed signal brings control back to render(), which copies
 * the state into the widgets. When the state needs an answer or a dialog it calls the hooks set in
 * the constructor, which lead to the coroutines below. Those that build their own dialog open it
 * without blocking, wait for its finished signal and then release it.
 */
#include "app/cash/cash_page.h"

#include <memory>

#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/cash/cash_labels.h"
#include "app/cash/windows_closure_details.h"
#include "app/cash/windows_closure_mail.h"
#include "app/cash/windows_closure_workspace.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/business_widgets.h"
#include "app/ui/page_navigator.h"
#include "app/ui/widget_screen_host.h"

namespace {

using cash_labels::line;

// Puts the title, with its subtitle when there is one, on the left and the two amounts, one above
// the other, on the right. The left side takes the spare width, so the amounts line up at the
// right edge.
void addEntry(QVBoxLayout* layout, const cash_page::SummaryEntry& entry) {
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* title = line(entry.title, 14);
  if (entry.strong) {
    QFont f = title->font();
    // line() offers only normal or bold, so the weight in between is set afterwards.
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
  }
  left->addWidget(title);
  if (!entry.subtitle.isEmpty()) left->addWidget(line(entry.subtitle, 12));
  row->addLayout(left, 1);
  auto* amounts = line(entry.base + "\n" + entry.usd, 13);
  amounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(amounts);
  layout->addLayout(row);
}

}  // namespace

// The state is a child of the page, and layouts take ownership of the widgets created without a
// parent. The order at the end matters: hooks, then the signal, then a first render, then the
// load.
CashPage::CashPage(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("cashPage");
  state_ = new CashPageState(std::move(api), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  refresh_ = new QPushButton("⟳");
  refresh_->setObjectName("cashRefresh");
  refresh_->setToolTip("Actualiser");
  connect(refresh_, &QPushButton::clicked, this, [this] { state_->load(); });
  layout->addWidget(business_widgets::businessBar("Fermeture de caisse", {refresh_}));
  progress_ = new QProgressBar;
  progress_->setObjectName("cashProgress");
  // An equal minimum and maximum makes Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  layout->addWidget(progress_);
  offline_ = line("Bilan local de cet ordinateur · en attente de rapprochement avec le serveur.", 13);
  offline_->setObjectName("cashOffline");
  offline_->setContentsMargins(16, 8, 16, 0);
  layout->addWidget(offline_);
  error_ = line(QString(), 13);
  error_->setObjectName("cashError");
  error_->setStyleSheet("color: #dc2626;");
  error_->setContentsMargins(16, 8, 16, 0);
  layout->addWidget(error_);

  // The workspace gets callbacks and knows nothing of the state. Capturing the page is enough,
  // because the workspace is its child and doesn't outlive it.
  WindowsClosureWorkspaceActions actions;
  actions.period = [this] { state_->period(); };
  actions.sendMail = [this] { state_->sendMail(); };
  actions.chooseAgent = [this](QString agent) { state_->chooseAgent(std::move(agent)); };
  actions.print = [this](bool details) {
    // Before the first reply there is nothing to print, and the action does nothing.
    if (state_->lastReply()) state_->printReport(*state_->lastReply(), details);
  };
  actions.close = [this](Json row) { state_->close(std::move(row)); };
  actions.chooseRegister = [this](Json row) { state_->chooseRegister(std::move(row)); };
  actions.details = [this](QString kind, QString title) { state_->details(std::move(kind), std::move(title)); };
  workspace_ = new WindowsClosureWorkspace(std::move(actions));
  layout->addWidget(workspace_, 1);

  // Set before the first load so that the state can reach the page from its first call on.
  // Arguments are moved into the coroutines, whose frames keep them for as long as a dialog is
  // open.
  state_->hooks.confirm = [this](cash_page::Confirmation c) { return confirm(std::move(c)); };
  state_->hooks.pickDay = [this](QDate current, QDate first, QDate last) { return pickDay(current, first, last); };
  state_->hooks.print = [this](Json document) { return print(std::move(document)); };
  state_->hooks.mail = [this](Json selection) { return mail(std::move(selection)); };
  state_->hooks.details = [this](ClosureDetails d, QString title) { return details(std::move(d), std::move(title)); };
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  connect(state_, &CashPageState::changed, this, &CashPage::render);
  // Gives the widgets their starting look, such as hiding the empty error line, without waiting
  // for a change signal.
  render();
  state_->load();
}

// Sets every state-dependent widget anew on each call, so it can run at any time and in any number
// without leaving old values behind.
void CashPage::render() {
  const bool loading = state_->loading();
  refresh_->setEnabled(!loading);
  progress_->setVisible(loading);
  const auto& reply = state_->lastReply();
  // The line shows only for a literal true, not for a 1 or a text. The object test comes first
  // because value() can be used only on an object.
  offline_->setVisible(reply && reply->is_object() && reply->value("offline", Json()) == Json(true));
  error_->setVisible(state_->errorText().has_value());
  error_->setText(state_->errorText().value_or(QString()));
  // The inputs are handed over as one set, so the workspace doesn't see a new reply with an old
  // day or agent.
  WindowsClosureWorkspaceInputs inputs;
  inputs.reply = reply;
  inputs.loading = loading;
  inputs.day = state_->day().date();
  inputs.agent = state_->agentFilter();
  workspace_->setInputs(std::move(inputs));
}

// Gives true for the confirm button, false for "Annuler", and no value when the dialog is closed
// another way, for example with Escape. A caller must tell the empty result from a true one.
QCoro::Task<std::optional<bool>> CashPage::confirm(cash_page::Confirmation confirmation) {
  // A QPointer because the dialog is a child of the page and may be destroyed with it during the
  // wait.
  QPointer<QDialog> dialog = new QDialog(this);
  dialog->setObjectName("closureConfirmation");
  dialog->setWindowTitle(confirmation.title);
  dialog->resize(520, 560);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(line(confirmation.title, 18, true));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addWidget(line(confirmation.since, 13));
  // A reference is enough here: the confirmation is a by-value parameter and lives in the
  // coroutine's frame.
  const cash_page::Summary& s = confirmation.summary;
  if (!s.scope.isEmpty()) column->addWidget(line(s.scope, 13));
  for (const auto& entry : s.totals) addEntry(column, entry);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  column->addWidget(rule);
  for (const auto& entry : s.payments) addEntry(column, entry);
  // The sheets start folded away, and the toggle is left out altogether when there are none.
  if (!s.sheets.empty()) {
    auto* toggle = new QToolButton;
    toggle->setObjectName("closureSheetsToggle");
    toggle->setText("Détail des fiches");
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    column->addWidget(toggle);
    auto* sheets = new QWidget;
    auto* sl = new QVBoxLayout(sheets);
    for (const auto& entry : s.sheets) addEntry(sl, entry);
    sheets->setVisible(false);
    column->addWidget(sheets);
    // The arrow turns together with the visibility, pointing down while the list is open.
    connect(toggle, &QToolButton::toggled, sheets, [sheets, toggle](bool on) {
      sheets->setVisible(on);
      toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
  }
  auto* note = line(confirmation.note, 13);
  note->setObjectName("closureNote");
  column->addWidget(note);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Annuler");
  cancel->setObjectName("closureCancel");
  auto* ok = new QPushButton("Confirmer la fermeture");
  ok->setObjectName("closureConfirm");
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  // Shared between the coroutine and the button handlers, so it stays valid whichever of them ends
  // first.
  auto answer = std::make_shared<std::optional<bool>>();
  // The answer is written before reject(), because that call emits finished, which can resume the
  // coroutine that reads it. The confirm button keeps the same order with accept().
  connect(cancel, &QPushButton::clicked, dialog, [answer, d = dialog.data()] {
    *answer = false;
    d->reject();
  });
  connect(ok, &QPushButton::clicked, dialog, [answer, d = dialog.data()] {
    *answer = true;
    d->accept();
  });
  // open() returns at once and blocks only the parent window, whereas exec() would run a nested
  // event loop inside the coroutine.
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The coroutine may be resumed from within the dialog's own finished signal, so deleting it
  // directly could destroy the object still emitting.
  if (dialog) dialog->deleteLater();
  co_return *answer;
}

// Not a coroutine itself: it passes on the task of the shared picker, limits included.
QCoro::Task<std::optional<QDate>> CashPage::pickDay(QDate current, QDate first, QDate last) {
  return desktop_ui::pickDay(this, "closureDayPicker", "closureCalendar", current, first, last);
}

// The preview takes 85 percent of the window's height: 850 pixels for a window of 1000, or 680
// from the fallback of 800. The width is fixed at 960.
QCoro::Task<void> CashPage::print(Json document) {
  const QWidget* frame = window();
  co_await windows_receipt_printer::previewDialog(this, std::move(document), "closurePrintDialog",
                                                  QSize(960, static_cast<int>((frame ? frame->height() : 800) * 0.85)));
}

QCoro::Task<void> CashPage::mail(Json selection) {
  QPointer<WindowsClosureMail> dialog = new WindowsClosureMail(state_->api(), std::move(selection), this);
  dialog->open();
  // The cast gives qCoro the class that declares finished, so that object and signal types agree.
  co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

// The dialog knows neither the state nor the page, only two hooks. Printing a ticket goes back
// through the state's printReport() with the details flag off, and messages are shown over the
// page.
QCoro::Task<void> CashPage::details(ClosureDetails details, QString title) {
  WindowsClosureDetails::Hooks hooks;
  hooks.printTicket = [this](Json document) { return state_->printReport(std::move(document), false); };
  hooks.message = [this](QString text) { business_widgets::businessMessage(this, text); };
  // The hooks capture the page, which is also the dialog's parent, so they don't outlast it.
  QPointer<WindowsClosureDetails> dialog = new WindowsClosureDetails(std::move(details), std::move(title), std::move(hooks), this);
  dialog->open();
  co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}
