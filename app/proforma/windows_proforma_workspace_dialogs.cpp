/*
 * Provides the windows that the workspace state asks for, and the sale page. The state calls a
 * stored callback, which checks that the workspace still exists and forwards to the method that
 * shows the window. That method suspends until the window has ended and then hands back a choice,
 * a yes or no, or nothing. Closing a chooser without choosing and losing the workspace before the
 * call both give an empty result, so the state handles them alike.
 */
#include "app/proforma/windows_proforma_workspace.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/clients/clients_page.h"
#include "app/core/receiver_guard.h"
#include "app/data/json_fields.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/proforma/windows_proforma_mail.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_pages.h"
#include "app/sale/windows_product_dialog.h"
#include "app/ui/dialog_result.h"
#include "app/ui/modal_frame.h"
#include "app/ui/page_navigator.h"

using json_fields::member;
using proforma::text;

// Needs state_ to be set already. The callbacks hold a QPointer rather than a bare this, because
// the state may call one after the workspace has been destroyed.
void WindowsProformaWorkspace::fillDialogs() {
  QPointer<WindowsProformaWorkspace> self(this);
  // The captured pointer lives in the lambda object and not in the coroutine's frame, so whoever
  // awaits the task must keep the callable alive until it finishes.
  state_->dialogs.unit = [self](Json product) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->unitDialog(std::move(product));
  };
  state_->dialogs.client = [self]() -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->clientDialog();
  };
  state_->dialogs.product = [self](Json product, bool images) -> QCoro::Task<void> {
    if (self) co_await self->productInfo(std::move(product), images);
  };
  state_->dialogs.print = [self](Json document) -> QCoro::Task<void> {
    if (self) co_await self->printDialog(std::move(document));
  };
  state_->dialogs.mail = [self](Json record) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->mailDialog(std::move(record));
  };
  state_->dialogs.sale = [self](std::vector<BasketLine> lines, Json settings,
                                std::optional<Json> converted) -> QCoro::Task<void> {
    if (self) co_await self->openSale(std::move(lines), std::move(settings), std::move(converted));
  };
}

// ---- dialogs -------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> WindowsProformaWorkspace::unitDialog(Json product) {
  modal_frame::Frame frame = modal_frame::frame(this, "proformaUnitDialog", "Mesure · " + text(member(product, "name")), 380);
  QPointer<ModalFrame> dialog = frame.dialog;
  const Json units = member(product, "units");
  // Read once as the dialog opens, so all its prices are shown in the same currency.
  const bool usd = state_->currency() == "usd";
  const QString label = state_->currencyLabel();
  int i = 0;
  // Units that are missing or not an array count as an empty list, and the dialog then offers just
  // its close button.
  for (const Json& u : units.is_array() ? units : Json::array()) {
    auto* option = new QPushButton(frame.dialog);
    option->setObjectName(QString("proformaUnit%1").arg(i));
    const QString priceText =
        QString::fromStdString(business_api::fixed(business_api::number(member(u, usd ? "usd" : "price")), 2)) + " " + label;
    // The unit's name at the left, its price at the right of the button.
    auto* row = new QHBoxLayout(option);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    auto* name = new QLabel(text(member(u, "name")), option);
    name->setObjectName("proformaUnitName");
    name->setWordWrap(true);
    auto* price = new QLabel(priceText, option);
    price->setObjectName("proformaUnitPrice");
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without this the labels covering the button would receive the mouse events in its place.
    for (QLabel* l : {name, price}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name, 1);
    row->addWidget(price);
    // The button has no text of its own, so a screen reader is given the name and price here.
    option->setAccessibleName(name->text() + " " + priceText);
    // A push button computes its size from its own text and icon, not from a layout placed inside
    // it. The height is taken from the row so that the labels are not cut off.
    option->setMinimumHeight(row->sizeHint().height());
    // Codes start at 100 to stay clear of QDialog's own results, 0 for rejected and 1 for
    // accepted. The third button has i = 2, closes with 102 and leads back to units[2].
    const int code = 100 + i;
    connect(option, &QPushButton::clicked, frame.dialog, [d = frame.dialog, code] { d->done(code); });
    frame.body->addWidget(option);
    ++i;
  }
  QPushButton* close = frame.addButton("Fermer");
  close->setObjectName("proformaUnitClose");
  connect(close, &QPushButton::clicked, frame.dialog, &QDialog::reject);
  const int result = co_await ModalFrame::run(frame.dialog);
  // Closing the dialog gives 0, which falls below 100 and returns no unit. The upper bound keeps
  // the index inside the list.
  if (result < 100 || result - 100 >= static_cast<int>(units.size())) co_return std::nullopt;
  co_return units[static_cast<std::size_t>(result - 100)];
}

QCoro::Task<std::optional<Json>> WindowsProformaWorkspace::clientDialog() {
  // The workspace is the parent and may delete the dialog during the wait; the QPointer then turns
  // null.
  QPointer<QDialog> dialog = new QDialog(this);
  dialog->setObjectName("proformaClientDialog");
  dialog->setWindowTitle("Clients");
  dialog->resize(700, 560);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new ClientsPage(api_, true, true, "Clients", dialog);
  layout->addWidget(page);
  // Shared between this coroutine and the click handler, so the choice can still be read once the
  // dialog is gone. It stays empty when the user picks nobody.
  auto chosen = std::make_shared<std::optional<Json>>();
  connect(page, &ClientsPage::picked, dialog, [dialog, chosen](const Json& row) {
    *chosen = row;
    // The row is stored first, because accepting ends the wait that reads it.
    if (dialog) dialog->accept();
  });
  // The page's own close button rejects the dialog it is shown in. The end
  // is awaited once and resumed from the loop: a second finish of the same
  // dialog must not reach this frame again.
  dialog->open();
  co_await DialogResult(dialog.data());
  // Closing only hides this dialog, so it has to be released here unless its parent has already
  // deleted it.
  if (dialog) dialog->deleteLater();
  co_return *chosen;
}

QCoro::Task<void> WindowsProformaWorkspace::productInfo(Json product, bool images) {
  QPointer<WindowsProductDialog> dialog = new WindowsProductDialog(api_, std::move(product), images, this);
  // The wait below ends when the dialog is destroyed, not when it is hidden. Without this
  // attribute, closing it would leave the coroutine suspended until the workspace itself went
  // away.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->QDialog::open();
  co_await DestroyedAwaiter(dialog.data());
}

QCoro::Task<void> WindowsProformaWorkspace::printDialog(Json document) {
  co_await windows_receipt_printer::previewDialog(this, std::move(document), "proformaPrintDialog", QSize(850, 650));
}

QCoro::Task<bool> WindowsProformaWorkspace::mailDialog(Json record) {
  auto* dialog = new WindowsProformaMail(this, api_, std::move(record));
  // True makes the state show its confirmation message; false leaves the screen as it is.
  co_return co_await dialog->run();
}

QCoro::Task<void> WindowsProformaWorkspace::openSale(std::vector<BasketLine> lines, Json settings,
                                                     std::optional<Json> converted) {
  SaleArgs args(api_);
  // The converted reply decides the case, not the number of lines. sale() passes none, so the page
  // opens with its defaults; a conversion passes its lines and settings even when the list is
  // empty.
  if (converted) {
    args.initialLines = std::move(lines);
    args.initialSettings = std::move(settings);
    args.converted = std::move(converted);
  }
  // During a conversion the state is still busy while this waits, and its controls are released
  // only after the wait returns.
  co_await page_navigator::openAndWait(QPointer<QWidget>(this), new ClassicSalePage(std::move(args)));
}
