#pragma once
// The demo service's cash journal: "finance_list" and "finance_save" for the
// cash fund ("fund"), the cash end ("ending") and the expenses ("expense")
// of each company, with a few days of plausible records made at start.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class FinanceBook {
 public:
  static bool handles(const std::string& action) { return action == "finance_list" || action == "finance_save"; }
  // The one book of the running service.
  static FinanceBook& shared();
  // `open`: the session's open company; the request's "id" must name it.
  Response answer(const std::string& open, const std::string& action, const Json& params);

 private:
  Json& rows(const std::string& company, const std::string& kind);
  Response list(const std::string& company, const Json& params);
  Response save(const std::string& company, const Json& params);

  std::map<std::string, std::map<std::string, Json>> rows_;  // company -> kind -> rows
  std::map<std::string, Response> done_;                     // request key -> first answer
  int nextId_ = 5000;
};

}  // namespace demo
