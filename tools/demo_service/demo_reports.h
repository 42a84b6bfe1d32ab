#pragma once
// The demo service's cycles and payments reports and the agenda's saves:
// "tools_list" of kinds "cycles" (a month of cycle appointments, or one
// client's last cycle) and "payments" (a day of payments with the services
// received), "tools_save" of the record editor and of the cycles report, and
// "tools_lookup" of clients and products. Changes live until the service
// stops; a request key seen before gets the answer it got then.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo::reports {

bool handles(const std::string& action, const Json& params);
Response answer(const std::string& action, const Json& params);

}  // namespace demo::reports
