#pragma once
// The demo service's equipment and inventory: "tools_list" of kinds
// "logistics" (categories, remaining lifespans, expiries, row actions) and
// "movements" (today's inventory with differences, a past day, pictures),
// "tools_save" of equipment and its usage entries (once per request key) and
// "tools_history" of a piece's usage.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo::logistics {

bool handles(const std::string& action, const Json& params);
Response answer(const std::string& action, const Json& params);

}  // namespace demo::logistics
