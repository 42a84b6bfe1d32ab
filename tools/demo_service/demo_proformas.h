#pragma once
// The demo service's proformas: "proforma_save", "proforma_list",
// "proforma_detail", "proforma_mail" and "proforma_convert" over ten quotes
// per company (one of them numbered from 500,000,000,000, as the service
// numbers its newer quotes), priced from the company's catalogue.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class ProformaBook {
 public:
  static bool handles(const std::string& action);
  Response answer(const std::string& action, const std::string& company, const Json& products, const Json& clients,
                  const Json& params);

 private:
  Json& book(const std::string& company, const Json& products, const Json& clients);
  Json priced(const Json& products, const Json& clients, Json record);

  std::map<std::string, Json> books_;                // company -> record id text -> record
  std::map<std::string, Response> done_;             // request key -> first answer
  std::map<std::string, long long> nextSession_;     // company -> next number
  int nextId_ = 100;
  int nextLine_ = 1000;
  int nextSale_ = 7000;
};

}  // namespace demo
