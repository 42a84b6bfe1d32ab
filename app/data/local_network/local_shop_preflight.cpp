/*
 * Tells whether local work still waits before the shop's work mode changes, as a list of labelled
 * checks. inspect() starts one task per journal and wraps each in check(), which turns an
 * exception into a failed check. Several read through storedJson(), which takes a missing record
 * as empty but throws on text that does not parse, so damage is not mistaken for nothing waiting.
 * probe() stands apart and tests whether a server's port accepts a TCP connection.
 */
#include "app/data/local_network/local_shop_preflight.h"

#include <algorithm>
#include <stdexcept>

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <QCoroSignal>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/data/pending_sale.h"

namespace {

constexpr std::chrono::milliseconds kProbeLimit{4000};

const char kNothingWaiting[] = "Aucune operation en attente.";
const char kUnreadable[] = "Lecture impossible : ne changez pas de mode avant verification.";
const char kNetwork[] = "Reseau local";

QCoro::Task<Json> storedJson(std::string key, Json absent) {
  std::optional<std::string> text = co_await local_store::read(key);
  if (!text) co_return absent;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) throw std::runtime_error("local record is not JSON");
  co_return value;
}

QCoro::Task<LocalShopCheck> salesCheck(BusinessApi api) {
  Json queue = co_await local_shop_records::salesQueue(api);
  co_return LocalShopPreflight::count("Ventes locales", local_shop_records::unsynced(queue));
}

QCoro::Task<LocalShopCheck> operationsCheck(BusinessApi api) {
  Json record = co_await OfflineOperations::read(api);
  // A record that is not an object makes value() throw, and check() then reports it as unreadable.
  const int n = local_shop_records::unsynced(record.value("events", Json::array()));
  Json current = OfflineOperations::current(record);
  // A current entry counts as open unless closed holds true; a missing member leaves it open.
  const bool open = current.is_object() && current.value("closed", Json()) != Json(true);
  std::string text = n == 0 ? kNothingWaiting : std::to_string(n) + " operation(s) a synchroniser.";
  if (open) text += " Une caisse locale est encore ouverte.";
  // Both conditions count: no events but an open till gives the nothing-waiting text, the
  // open-till sentence and a failed check.
  co_return LocalShopCheck{"Caisses et finances", n == 0 && !open, text};
}

QCoro::Task<LocalShopCheck> proformasCheck(BusinessApi api) {
  Json queue = co_await local_shop_records::proformaQueue(api);
  co_return LocalShopPreflight::count("Proformas", local_shop_records::unsynced(queue));
}

QCoro::Task<LocalShopCheck> paymentCheck(BusinessApi api) {
  std::optional<Json> pending = co_await PendingSale::read(PendingSale::key(api));
  if (!pending) co_return LocalShopCheck{"Paiement a verifier", true, "Aucun paiement incertain."};
  co_return LocalShopCheck{"Paiement a verifier", false, "Un paiement attend sa confirmation. Ne le recreez pas."};
}

QCoro::Task<LocalShopCheck> settingsCheck(BusinessApi api) {
  std::vector<QCoro::Task<Json>> reads;
  // The five reads start together and are awaited in turn below; one that throws makes the whole
  // check unreadable.
  for (const char* section : {"company", "operation", "print", "modules", "whatsapp"})
    reads.push_back(local_shop_records::settingsSection(api, section));
  int n = 0;
  for (auto& read : reads) {
    Json record = co_await std::move(read);
    auto patch = record.find("patch");
    // Counts sections, not fields: a patch with three changed fields adds 1.
    if (patch != record.end() && patch->is_object() && !patch->empty()) ++n;
  }
  co_return LocalShopPreflight::count("Parametres locaux", n);
}

QCoro::Task<LocalShopCheck> catalogueCheck(BusinessApi api) {
  std::shared_ptr<const Json> catalogue = co_await CatalogCache::readShared(api);
  if (!catalogue) co_return LocalShopCheck{"Catalogue sur ce PC", false, "Telechargez le catalogue avant de preparer le serveur."};
  co_return LocalShopCheck{"Catalogue sur ce PC", true,
                           std::to_string(json_fields::member(*catalogue, "products").size()) +
                               " article(s) en cache. Le stock sera revalide avant le transfert."};
}

}  // namespace

namespace local_shop_records {

QCoro::Task<Json> salesQueue(BusinessApi api) {
  // Without an account there is nothing to look up; inspect() reports that case before coming
  // here.
  if (api.identity().empty()) co_return Json::array();
  co_return co_await OfflineSales::read(api);
}

QCoro::Task<Json> proformaQueue(BusinessApi api) {
  if (api.identity().empty()) co_return Json::array();
  // No journal, or a journal without a queue, gives an empty list; one of another type throws.
  Json journal = co_await storedJson(OfflineProformas::key(api), Json::object());
  if (!journal.is_object()) throw std::runtime_error("proforma journal is not a map");
  Json queue = journal.value("queue", Json::array());
  if (!queue.is_array()) throw std::runtime_error("proforma queue is not a list");
  co_return queue;
}

QCoro::Task<Json> settingsSection(BusinessApi api, std::string section) {
  if (api.identity().empty()) co_return Json::object();
  Json record = co_await storedJson(OfflineSettings::key(api, section), Json::object());
  if (!record.is_object()) throw std::runtime_error("settings record is not a map");
  co_return record;
}

int unsynced(const Json& entries) {
  if (!entries.is_array()) throw std::runtime_error("journal entries are not a list");
  int n = 0;
  // Whatever is not marked synced counts as waiting, entries that are not objects included:
  // statuses synced, failed and none give 2.
  for (const Json& entry : entries)
    if (!entry.is_object() || entry.value("status", Json()) != Json("synced")) ++n;
  return n;
}

}  // namespace local_shop_records

LocalShopCheck LocalShopPreflight::count(std::string label, int n) {
  return LocalShopCheck{std::move(label), n == 0,
                        n == 0 ? kNothingWaiting : std::to_string(n) + " operation(s) a regulariser."};
}

QCoro::Task<LocalShopCheck> LocalShopPreflight::check(std::string label, QCoro::Task<LocalShopCheck> task) {
  try {
    // The task is already running when it arrives; its exception surfaces at this co_await.
    co_return co_await std::move(task);
  } catch (...) {
    co_return LocalShopCheck{std::move(label), false, kUnreadable};
  }
}

QCoro::Task<std::vector<LocalShopCheck>> LocalShopPreflight::inspect(LocalShopSetup setup) const {
  // Copied before the first wait, so that what follows does not depend on this object still
  // existing.
  BusinessApi api = api_;
  if (api.identity().empty()) {
    co_return std::vector<LocalShopCheck>{{"Compte", false, "Reconnectez votre compte avant la preparation."}};
  }
  // Started at once (tasks run eagerly), gathered in their fixed order.
  std::vector<QCoro::Task<LocalShopCheck>> running;
  // The label is given twice because a task that throws returns none of its own.
  running.push_back(check("Ventes locales", salesCheck(api)));
  running.push_back(check("Caisses et finances", operationsCheck(api)));
  running.push_back(check("Proformas", proformasCheck(api)));
  running.push_back(check("Paiement a verifier", paymentCheck(api)));
  running.push_back(check("Parametres locaux", settingsCheck(api)));
  // The catalogue matters to the computer that will host the shop, in a mode other than online.
  if (setup.mode != ShopWorkMode::online && setup.role == ShopComputerRole::host) {
    running.push_back(check("Catalogue sur ce PC", catalogueCheck(api)));
  }
  std::vector<LocalShopCheck> checks;
  for (auto& task : running) checks.push_back(co_await std::move(task));
  co_return checks;
}

QCoro::Task<LocalShopCheck> LocalShopPreflight::probe(std::string address) {
  std::optional<QUrl> url = local_shop_setup::serverAddress(address);
  if (!url) co_return LocalShopCheck{kNetwork, false, "Adresse HTTPS du serveur invalide."};
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  socket.connectToHost(url->host(), static_cast<quint16>(url->port(443)));
  // Connected, refused or unreachable: whichever comes first, within the limit.
  QDeadlineTimer deadline(kProbeLimit);
  // Looking up the host and connecting also change the state, so one signal is not enough; the
  // loop ends when connected, back at unconnected or out of time.
  while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState &&
         !deadline.hasExpired()) {
    // Each wait gets what remains: after 1000 ms of lookup, 3000 are left. The floor of 1 covers a
    // deadline that passes between the test and this call.
    co_await qCoro(&socket, &QAbstractSocket::stateChanged,
                   std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
  }
  const bool connected = socket.state() == QAbstractSocket::ConnectedState;
  if (!connected) {
    socket.abort();
    co_return LocalShopCheck{
        kNetwork, false, "Serveur inaccessible. Verifiez son adresse, son demarrage, le Wi-Fi et le pare-feu."};
  }
  // The open port is the whole result; no TLS handshake takes place, hence the text about the
  // unverified identity.
  socket.abort();
  co_return LocalShopCheck{
      kNetwork, true, "Port reseau accessible. Identite TavrinoShop non verifiee : association encore necessaire."};
}
