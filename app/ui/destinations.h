#pragma once
// The one registry of destinations: for each `Destination`, the opener that
// shows it over a screen and completes when it has left (what
// `ScreenHost::open` calls), and the factory of its screen for a caller that
// places the screen itself (the services hub's full-window dialog, the tool
// screens host). The shell fills both at start with its page factories; tests
// may replace any entry. A destination without an entry opens nothing.
#include <functional>
#include <map>
#include <optional>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

class QWidget;

namespace screen_destinations {
// Opens a destination over `context` with the session `api` and completes
// when it has left, with what it answers.
using Opener = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, BusinessApi api, Json args)>;
// Makes a destination's screen with its arguments (the keys each destination
// takes are listed at the enum); the caller owns it.
using Screen = std::function<QWidget*(BusinessApi api, Json args)>;

std::map<Destination, Opener>& openers();
std::map<Destination, Screen>& screens();

// The screen of `destination`, or null when it has no factory or its factory
// gives none.
QWidget* screen(Destination destination, BusinessApi api, Json args = Json::object());

// The text under `key` of a destination's arguments, empty when absent.
QString text(const Json& args, const char* key);
}  // namespace screen_destinations
