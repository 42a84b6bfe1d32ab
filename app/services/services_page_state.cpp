/*
 * Decides which service tiles a user may see and what a chosen tile opens. A tile's label is the
 * key that joins the parts: tiles() supplies it, route() turns it into a destination, and
 * allowed() and rowRight() turn it into the rights it needs. shows() combines these tests,
 * shownLabels() applies it to the grid, and pending() applies it again before it calls a hook. The
 * rights are taken at construction and no method here changes them.
 */
#include "app/services/services_page_state.h"

#include "app/core/receiver_guard.h"

namespace services_page {

// Each label must match a name in route()'s table exactly, accents included; otherwise shows()
// returns false and the tile disappears from the grid. The title is free text: "Sorties" is the
// one tile whose title differs from its label.
const std::array<Tile, 20>& tiles() {
  static const std::array<Tile, 20> table = {{
      {"Vente", "Vente", "Catalogue et fiche complète", "#278468", "basket"},
      {"Proforma", "Proforma", "Préparer une estimation", "#5483A7", "document"},
      {"Fermeture", "Fermeture", "Clôturer la caisse", "#63816A", "lock"},
      {"Sorties", "Sorties de caisse", "Dépenses et décaissements", "#AC7949", "banknote"},
      {"Fond de caisse", "Fond de caisse", "Montant d’ouverture", "#578397", "bank"},
      {"Fin de caisse", "Fin de caisse", "Contrôle de fin de journée", "#398D72", "check"},
      {"Petite caisse", "Petite caisse", "Mouvements courants", "#8979A4", "calculator"},
      {"Coffres", "Coffres", "Disponibilités conservées", "#536F89", "archive"},
      {"Dettes", "Dettes", "Soldes des clients", "#B46C66", "card"},
      {"Expirations", "Expirations", "Produits à surveiller", "#A77F3C", "calendar_cross"},
      {"Stocks faibles", "Stocks faibles", "Articles sous le seuil", "#B17D2F", "warning"},
      {"Pertes et surplus", "Pertes et surplus", "Articles et écarts de caisse", "#B6655E", "exchange"},
      {"Événements", "Événements", "Agenda et rendez-vous", "#9D7946", "calendar"},
      {"Cycles", "Cycles", "Activités répétitives", "#8876A1", "repeat"},
      {"Tâches", "Tâches", "Planning opérationnel", "#A87150", "checklist"},
      {"Versements", "Versements", "Suivi des paiements", "#3985A7", "card"},
      {"Clients", "Clients", "Ajouter ou sélectionner", "#4C7C91", "people"},
      {"Mouvement de stock", "Mouvement de stock", "Entrées, sorties et inventaire", "#42877E", "cube"},
      {"Logistique", "Logistique", "Matériel et mouvements", "#2F7EB3", "truck"},
      {"Bilan de la journée", "Bilan de la journée", "Recettes, rabais et fiches", "#526E9C", "chart"},
  }};
  return table;
}

bool granted(const Json& rights, const char* right) {
  // Rights that are null or an array grant nothing.
  if (!rights.is_object()) return false;
  auto it = rights.find(right);
  // The type is tested before get<bool>(), which throws on a value of another type. A right stored
  // as 1 or "true" therefore counts as refused.
  return it != rights.end() && it->is_boolean() && it->get<bool>();
}

// Scans the table for an exact, case-sensitive match. The kind and title stay empty for screens
// that take neither.
std::optional<Route> route(const QString& label) {
  static const std::array<std::pair<const char*, Route>, 20> table = {{
      {"Vente", {Screen::Sale, {}, {}, false}},
      {"Proforma", {Screen::Proforma, {}, {}, false}},
      {"Fermeture", {Screen::Cash, {}, {}, true}},
      {"Sorties", {Screen::Finance, "expense", "Sorties", false}},
      {"Fond de caisse", {Screen::Finance, "fund", "Fond de caisse", false}},
      {"Fin de caisse", {Screen::Finance, "ending", "Fin de caisse", false}},
      {"Coffres", {Screen::Finance, "vault", "Coffres", true}},
      {"Dettes", {Screen::Finance, "debt", "Dettes", true}},
      {"Petite caisse", {Screen::ServiceTools, "petty", "Petite caisse", true}},
      {"Expirations", {Screen::ServiceTools, "expiry", "Expirations", true}},
      {"Stocks faibles", {Screen::ServiceTools, "low", "Stocks faibles", true}},
      {"Pertes et surplus", {Screen::ServiceTools, "cashloss", "Pertes et surplus", true}},
      {"Événements", {Screen::ServiceTools, "events", "Événements", true}},
      {"Cycles", {Screen::ServiceTools, "cycles", "Cycles", true}},
      {"Versements", {Screen::ServiceTools, "payments", "Versements", true}},
      {"Mouvement de stock", {Screen::ServiceTools, "movements", "Mouvement de stock", true}},
      {"Logistique", {Screen::ServiceTools, "logistics", "Logistique", true}},
      {"Tâches", {Screen::Calendar, "tasks", "Tâches", false}},
      {"Bilan de la journée", {Screen::DailySummary, {}, {}, false}},
      {"Clients", {Screen::ClientPicker, {}, {}, true}},
  }};
  for (const auto& [name, r] : table) {
    if (label == QString::fromUtf8(name)) return r;
  }
  return std::nullopt;
}

namespace {
// The right of the tiles that need one beyond "services".
const char* rowRight(const QString& label) {
  // A label in neither list falls back to "services", which shows() already demands, so a new
  // stock or calendar tile must be added here to need the stronger right.
  static const QStringList stock = {"Expirations", "Stocks faibles", "Pertes et surplus", "Mouvement de stock",
                                    "Logistique"};
  static const QStringList calendar = {"Événements", "Cycles", "Tâches"};
  if (stock.contains(label)) return "stock";
  if (calendar.contains(label)) return "voircalendrier";
  return "services";
}
}  // namespace

}  // namespace services_page

using services_page::granted;

ServicesPageState::ServicesPageState(Json rights, std::function<void()> logout, QObject* parent)
    : QObject(parent), rights_(std::move(rights)), logout_(std::move(logout)) {}

// With "services" and "fermeture" alone, "Fermeture" passes, but "Dettes" fails for want of
// "credit" or "parametre", and "Bilan de la journée" fails for want of "parametre".
bool ServicesPageState::allowed(const QString& label) const {
  if (label == "Bilan de la journée") return granted(rights_, "parametre");
  if (label == "Fermeture") return granted(rights_, "fermeture") || granted(rights_, "parametre");
  if (label == "Dettes") {
    return granted(rights_, "services") && (granted(rights_, "credit") || granted(rights_, "parametre"));
  }
  return true;
}

bool ServicesPageState::shows(const QString& label) const {
  if (!services_page::route(label)) return false;
  // All three tests must pass. With "services" alone, "Vente" shows but "Expirations" does not,
  // because its row also needs "stock".
  return granted(rights_, "services") && allowed(label) && granted(rights_, services_page::rowRight(label));
}

QStringList ServicesPageState::shownLabels() const {
  QStringList out;
  for (const services_page::Tile& tile : services_page::tiles()) {
    const QString label = QString::fromUtf8(tile.label);
    if (shows(label)) out << label;
  }
  return out;
}

// The label is taken by value because the coroutine may outlive the caller's string while the
// picker is open.
QCoro::Task<void> ServicesPageState::pending(QString label) {
  // A tile the rights do not show opens nothing, whoever asks.
  if (!shows(label)) co_return;
  const std::optional<services_page::Route> where = services_page::route(label);
  // The route can be read without a test because shows() has already refused labels that have
  // none. The ClientPicker route itself never reaches hooks.open.
  if (where->screen != services_page::Screen::ClientPicker) {
    if (hooks.open) hooks.open(*where, std::nullopt);
    co_return;
  }
  if (!hooks.pickClient) co_return;
  // The guard is made before the wait, since the hub can be destroyed while the picker is open;
  // afterwards members are reached through it.
  auto guard = receiverGuard(this);
  QCoro::Task<std::optional<Json>> picking = hooks.pickClient();
  std::optional<Json> client = co_await std::move(picking);
  if (!guard || !client) co_return;
  // This is the same route as the "Vente" tile, here with the chosen client as preset.
  if (guard->hooks.open) guard->hooks.open(services_page::Route{services_page::Screen::Sale, {}, {}, false}, std::move(client));
}
