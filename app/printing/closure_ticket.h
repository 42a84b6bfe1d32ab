#pragma once
// The daily closure of a cash register as a ticket: its rows as texts with
// style flags (shared with the closure view), and those rows placed on the
// 576-unit line.
#include "embedding/json.h"

namespace closure_ticket {

// Rows {"texts": [1 to 3 texts], "bold", "center", "small"[, "article": true]}.
// Throws std::invalid_argument without a "report" map or its "totals" list.
Json closureTicketRows(const Json& document);
// One layout row per closure ticket row, for paper 58 or 80.
Json closureTicketLayout(const Json& document, int paper);
// A cash report without a title whose totals hold "Recette".
bool isDailyClosure(const Json& document);

}  // namespace closure_ticket
