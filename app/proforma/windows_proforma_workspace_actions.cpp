/*
 * Carries out what can be done with a proforma: open a blank sale, print, mail, or convert it into
 * a sale. The actions first flush pending edits and stop if that fails. Printing then works on the
 * record as it stands, while mailing and converting first send an offline record to the service
 * and read it back. Since the screen can close during any wait, the receiver guard is tested
 * before members are used again. The flags busy_ and acting_ keep actions from overlapping, and
 * rebuild() follows the changes the screen must show.
 */
#include "app/proforma/windows_proforma_workspace_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QPointer>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/data/offline_proformas.h"
#include "app/proforma/proforma_record_fields.h"
#include "app/ui/screen_host.h"

using json_fields::isTrue;
using json_fields::member;
using namespace proforma;

// ---- the document actions ------------------------------------------------------

QCoro::Task<void> WindowsProformaWorkspaceState::sale() {
  if (loading_ || busy_) co_return;
  // Taken before the first co_await, because afterwards this object may already be gone and could
  // not be asked.
  auto guard = receiverGuard(this);
  const bool stored = co_await flush();
  if (!stored || !guard || !dialogs.sale) co_return;
  // The callable is copied into this coroutine's frame. A lambda coroutine reads its captures from
  // the lambda object, so that object must outlive the wait even if the state and its dialogs are
  // destroyed.
  auto open = dialogs.sale;
  std::vector<BasketLine> none;
  Json noSettings = Json::object();
  std::optional<Json> notConverted;
  co_await open(std::move(none), std::move(noSettings), std::move(notConverted));
}

// Turns the lines of a conversion reply into basket lines, keeping their order. The reply's
// currency applies to every line: a price of 12.5 gives usd 12.5 and price 0 when the currency is
// "usd", and price 12.5 and usd 0 otherwise.
std::vector<BasketLine> WindowsProformaWorkspaceState::basketLines(const Json& reply) const {
  std::vector<BasketLine> out;
  const bool usd = member(reply, "currency") == Json("usd");
  for (const Json& line : listOf(reply, "lines")) {
    BasketLine basket;
    const Json* found = product(member(line, "product_id"));
    if (found) {
      basket.product = *found;
    } else {
      // A product missing from the catalogue is replaced by a minimal one. Its empty unit list
      // makes the search below find nothing, so the unit too is built from the line.
      basket.product = Json::object();
      basket.product["id"] = member(line, "product_id");
      basket.product["name"] = member(line, "name");
      basket.product["units"] = Json::array();
      basket.product["tracked"] = false;
    }
    std::optional<Json> unit;
    for (const Json& u : listOf(basket.product, "units")) {
      if (sameId(member(u, "id"), member(line, "unit_id"))) {
        unit = u;
        break;
      }
    }
    // The line's unit may no longer belong to the product; it then keeps the line's id and name
    // with a factor of 1.
    if (!unit) {
      unit = Json::object();
      (*unit)["id"] = member(line, "unit_id");
      (*unit)["name"] = member(line, "unit");
      (*unit)["factor"] = 1;
    }
    // The line's price replaces the one in the catalogue, so the sale opens at the price of the
    // proforma. The unit is a copy, and the catalogue entry is left as it was.
    const double linePrice = business_api::number(member(line, "price"));
    (*unit)["price"] = usd ? 0.0 : linePrice;
    (*unit)["usd"] = usd ? linePrice : 0.0;
    basket.unit = std::move(*unit);
    basket.quantity = business_api::number(member(line, "quantity"));
    basket.discount = business_api::number(member(line, "discount"));
    basket.discountType = "amount";
    out.push_back(std::move(basket));
  }
  return out;
}

QCoro::Task<void> WindowsProformaWorkspaceState::actions(QString code) {
  // One action at a time: a second click while the first one flushes or
  // synchronises would open its dialog twice (and mail twice).
  if (loading_ || busy_ || acting_) co_return;
  auto guard = receiverGuard(this);
  // Local copies keep the service handle and the host alive through the waits, even when this
  // object is destroyed meanwhile.
  BusinessApi api = api_;
  std::shared_ptr<ScreenHost> host = host_;
  acting_ = true;
  // Clears acting_ on every way out, early returns and exceptions included. The QPointer turns
  // null with the state, so a late exit writes to nothing.
  struct Acting {
    QPointer<WindowsProformaWorkspaceState> state;
    ~Acting() {
      if (state) state->acting_ = false;
    }
  } acting{QPointer<WindowsProformaWorkspaceState>(this)};
  // An edit made while a flush is awaited can leave dirty_ set again; the loop then flushes once
  // more, so the action works on what is on screen.
  do {
    const bool stored = co_await flush();
    if (!stored || !guard) co_return;
  } while (dirty_);
  if (!hasRecordId(record_)) {
    status_ = QString::fromUtf8(kAddFirst);
    rebuild();
    co_return;
  }
  if (code == "print") {
    if (!dialogs.print) co_return;
    auto print = dialogs.print;
    // A record read back from the service carries its lines without their
    // totals: the quote prints each line at price times quantity, as shown.
    Json document = record_;
    if (document.contains("lines") && document["lines"].is_array()) {
      // Totals go into the local copy and record_ stays as read. A line with price 4 and quantity
      // 3 gets total 12; a line that already has a total keeps it.
      for (Json& l : document["lines"]) {
        if (l.is_object() && !l.contains("total")) {
          l["total"] = business_api::number(member(l, "price")) * business_api::number(member(l, "quantity"));
        }
      }
    }
    co_await print(std::move(document));
    co_return;
  }
  // Printing has already returned above, so an offline proforma can be printed without reaching
  // the service.
  if (isTrue(record_, "offline")) {
    // Busy while the copy is sent and read back: the reading replaces the
    // document, so a change typed meanwhile would be lost.
    busy_ = true;
    rebuild();
    try {
      co_await OfflineProformas::sync(api);
      if (!guard) co_return;
      // Copied before adopt() replaces record_, as the old id is still needed to find the matching
      // row in the list.
      const Json localId = member(record_, "record_id");
      Json params = Json::object();
      params["record_id"] = localId;
      Json reply = co_await api.call("proforma_detail", std::move(params));
      if (!guard) co_return;
      // The throw lands in the catch below, which clears busy_ and shows the failure like any
      // other failed call.
      if (!adopt(std::move(reply))) throw ApiFailure("Proforma illisible.", 0);
      // The local copy's row now stands for the service's record.
      for (Json& row : list_) {
        // The second test skips the row when the id did not change. If the list holds id A and the
        // record came back as B, that row takes B and its session number.
        if (sameId(member(row, "id"), localId) && !sameId(localId, member(record_, "record_id"))) {
          row["id"] = member(record_, "record_id");
          row["session"] = member(record_, "session");
          rebuild();
        }
      }
      busy_ = false;
      // A synchronisation can end without an exception and still leave the record offline. The
      // action stops here, showing the record's own error or, if there is none, the general
      // message.
      if (isTrue(record_, "offline")) {
        const QString error = text(member(record_, "sync_error"));
        status_ = error.isEmpty() ? QString::fromUtf8(kNeedsSync) : error;
        rebuild();
        co_return;
      }
      rebuild();
    } catch (const std::exception& failure) {
      if (!guard) co_return;
      busy_ = false;
      setFailure(failure);
      rebuild();
      co_return;
    }
  }
  if (code == "mail") {
    if (!dialogs.mail) co_return;
    auto mail = dialogs.mail;
    const bool sent = co_await mail(record_);
    if (guard && sent && host) host->say(QString::fromUtf8(kMailed));
    co_return;
  }
  // An unknown code ends here too, after the flush and any synchronisation. Converting needs the
  // host, since it must ask for confirmation.
  if (code != "convert" || !host) co_return;
  ScreenQuestion question;
  question.title = QStringLiteral("Convertir en fiche");
  question.text = QStringLiteral("Convertir le proforma n° ") + text(member(record_, "session")) +
                  QStringLiteral(" en nouvelle fiche de vente ?");
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Convertir");
  const bool yes = co_await host->confirm(std::move(question));
  if (!yes || !guard) co_return;
  // Set only after the user agrees; during the question acting_ alone holds back a second action.
  busy_ = true;
  rebuild();
  try {
    Json params = Json::object();
    params["record_id"] = member(record_, "record_id");
    params["revision"] = member(record_, "revision");
    Json reply = co_await api.call("proforma_convert", std::move(params));
    if (!guard) co_return;
    // A reply without a line array must not open an empty sale as if it were converted. An empty
    // array passes this test.
    if (!member(reply, "lines").is_array()) throw ApiFailure("Conversion incomplète : aucune ligne reçue.", 0);
    // Must be built before the reply is moved into the sale below.
    std::vector<BasketLine> basket = basketLines(reply);
    if (dialogs.sale) {
      auto open = dialogs.sale;
      Json settings = settings_;
      // The wait lasts as long as the callback's task, so busy_ stays set meanwhile.
      co_await open(std::move(basket), std::move(settings), std::move(reply));
    }
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    setFailure(failure);
  }
  if (!guard) co_return;
  busy_ = false;
  rebuild();
}
