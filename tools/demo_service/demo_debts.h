#pragma once
// The demo service's client debts and day summary: "finance_list" and
// "finance_save" of kind "debt" (unpaid sheets by month in both currencies,
// payments, paid sheets) and "tools_list"/"tools_history" of kind "daily".
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class DebtBook {
 public:
  static bool handles(const std::string& action, const Json& params);
  static DebtBook& shared();
  Response answer(const std::string& open, const std::string& action, const Json& params);

 private:
  Json& sheets(const std::string& company);
  Response list(const std::string& company, const Json& params);
  Response pay(const std::string& company, const Json& params);
  Response daily(const std::string& company, const Json& params);
  Response sheet(const std::string& company, const Json& params);

  std::map<std::string, Json> sheets_;     // company -> sheets
  std::map<std::string, Response> done_;   // request key -> first answer
};

}  // namespace demo
