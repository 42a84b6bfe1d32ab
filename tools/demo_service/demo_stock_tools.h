#pragma once
// The demo service's stock tools: "tools_list" of the kinds "low" (the
// catalogue's products under their limit and a few materials), "loss"
// (product drafts and confirmed operations) and "cashloss" (cash losses and
// surplus with their summary), "tools_lookup" of kind "loss" (products and
// their units) and "tools_save" of those kinds, each request key answered
// once and the same way again. Kept in memory while the service runs.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo::stock_tools {

bool handles(const std::string& action, const Json& params);
// `catalogue`: the open company's products.
Response answer(const std::string& action, const std::string& company, const Json& catalogue, const Json& params);

}  // namespace demo::stock_tools
