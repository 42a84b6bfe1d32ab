#pragma once
// The demo service's financial tools: petty cash ("tools_list"/"tools_save"
// of kind "petty"), the items close to expiry ("tools_list" of kind
// "expiry"), and the safes ("finance_list"/"finance_save" of kind "vault"
// and "finance_vault_history"), per company, with plausible balances,
// registers, categories and three expiry groups made at start.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class FinancialToolsBook {
 public:
  static bool handles(const std::string& action, const Json& params);
  static FinancialToolsBook& shared();
  // `open`: the session's open company; the request's "id" must name it.
  Response answer(const std::string& open, const std::string& action, const Json& params);

 private:
  struct Petty {
    double balance = 3650;
    double target = 5000;
    Json rows = Json::array();
  };
  struct Safes {
    Json rows = Json::array();
    std::map<long long, Json> moves;  // safe id -> movements, newest first
  };
  Petty& petty(const std::string& company);
  Safes& safes(const std::string& company);
  Response pettyList(const std::string& company, const Json& params);
  Response pettySave(const std::string& company, const Json& params);
  Response expiries(const Json& params);
  Response safeList(const std::string& company, const Json& params);
  Response safeHistory(const std::string& company, const Json& params);
  Response safeSave(const std::string& company, const Json& params);

  std::map<std::string, Petty> petty_;
  std::map<std::string, Safes> safes_;
  std::map<std::string, Response> done_;  // request key -> first answer
  int nextId_ = 8000;
};

}  // namespace demo
