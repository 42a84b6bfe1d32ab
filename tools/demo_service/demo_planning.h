#pragma once
// The demo service's planning changes and events report: "tools_list" of
// kind "events" (a day or a range of the agenda's appointments, by client
// and products), "tools_save" of the agenda's kinds (a status or a move kept
// while the service runs) and "tools_lookup" of clients and products.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo::planning {

bool handles(const std::string& action, const Json& params);
Response answer(const std::string& action, const Json& params);

}  // namespace demo::planning
