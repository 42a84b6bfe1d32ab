#pragma once
// The demo service's agenda: "tools_list" of kind "tasks" (a responsible's
// day, or a month for the planning) and "tools_lookup" of responsibles. The
// appointments are made from the date alone, so every start shows the same
// busy days: overlapping visits, an early one before the opening and a late
// one past the closing.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo::agenda {

bool handles(const std::string& action, const Json& params);
Response answer(const std::string& action, const Json& params);

}  // namespace demo::agenda
