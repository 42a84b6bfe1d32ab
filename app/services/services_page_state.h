#pragma once
// What the services hub decides, without widgets: its 20 tiles, which of
// them the user's rights show, and where each one leads. The hub sends no
// request and keeps nothing; it reaches the screens through two hooks that
// the page fills (tests record them).
#include <array>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "embedding/json.h"

namespace services_page {

struct Tile {
  const char* label;  // names the tile for the rights and the router
  const char* title;
  const char* subtitle;
  const char* colour;  // the accent, "#RRGGBB"
  const char* icon;    // the picture drawn in the tile's square
};
// The 20 tiles, in the order of the grid.
const std::array<Tile, 20>& tiles();

// A right counts only when the rights map holds exactly true under it.
bool granted(const Json& rights, const char* right);

enum class Screen { Sale, Proforma, Cash, Finance, ServiceTools, Calendar, DailySummary, ClientPicker };

// Where a tile leads: the screen, its kind and title where it takes them,
// and whether it shows in the full-window dialog rather than as a page.
struct Route {
  Screen screen;
  QString kind;
  QString title;
  bool dialog = false;
  bool operator==(const Route&) const = default;
};
// The route of a tile's label, whatever the rights; none for an unknown label.
std::optional<Route> route(const QString& label);

}  // namespace services_page

class ServicesPageState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Shows the screen of a route above the hub (a page, or the full-window
    // dialog); `client` is the sale's preset client.
    std::function<void(services_page::Route route, std::optional<Json> client)> open;
    // The client picker in the full-window dialog: the chosen client's map,
    // or nothing when it was closed without a choice.
    std::function<QCoro::Task<std::optional<Json>>()> pickClient;
  };

  ServicesPageState(Json rights, std::function<void()> logout, QObject* parent = nullptr);

  // The extra test of three tiles ("Bilan de la journée", "Fermeture",
  // "Dettes"); any other label passes.
  bool allowed(const QString& label) const;
  // The tile filter: "services", `allowed`, and the right of the tile's row.
  bool shows(const QString& label) const;
  // The labels of the tiles shown, in grid order.
  QStringList shownLabels() const;
  // The router: opens the tile's screen when the tile is shown to this user,
  // else does nothing. For "Clients", the picker first, then the sale with
  // the chosen client while the hub is still there.
  QCoro::Task<void> pending(QString label);

  const Json& rights() const { return rights_; }
  // Held for the hub's owner; the hub itself does not offer it.
  const std::function<void()>& logout() const { return logout_; }

  Hooks hooks;

 private:
  Json rights_;
  std::function<void()> logout_;
};
