#pragma once
// The demo service's goods receipts: "stock_receipts" (a page of 20 found by
// number or supplier), "stock_receipt_detail", "stock_receipt_save" (a
// numbered draft, created or changed) and "stock_receipt_validate" (adds the
// received quantities to the catalogue's stock). A save or validation is
// applied once per request key; a later one with the same key gets the
// first answer.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class ReceiptBook {
 public:
  static bool handles(const std::string& action) {
    return action == "stock_receipts" || action == "stock_receipt_detail" || action == "stock_receipt_save" ||
           action == "stock_receipt_validate";
  }
  // The one book of the running service.
  static ReceiptBook& shared();
  // `products`: the company's catalogue, whose quantities a validation raises.
  Response answer(const std::string& company, const std::string& action, Json& products, const Json& params);

 private:
  Json& documents(const std::string& company, const Json& products);
  Response list(const std::string& company, const Json& products, const Json& params);
  Response detail(const std::string& company, const Json& products, const Json& params);
  Response save(const std::string& company, const Json& products, const Json& params);
  Response validate(const std::string& company, Json& products, const Json& params);

  std::map<std::string, Json> documents_;  // company -> documents, oldest first
  std::map<std::string, int> next_;        // company -> next number
  std::map<std::string, Response> done_;   // company|request key -> first answer
};

}  // namespace demo
