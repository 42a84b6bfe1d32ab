#pragma once
// The demo service's stock windows: "stock_save" and "stock_move" over the
// company's catalogue, "stock_trash" and "stock_restore" over the stock
// page's trash, the image changes ("stock_image_save", "_primary",
// "_delete") with the lists of the products whose pictures changed, and
// the readers "stock_movements" and detailed "stock_sales". Each change is
// answered once per request key: the same key gets the first answer again.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class StockWindowsBook {
 public:
  static StockWindowsBook& shared();
  // The actions of these windows; "stock_images" only for a product whose
  // pictures were changed here (the others keep the service's drawn one).
  bool handles(const std::string& company, const std::string& action, const Json& params) const;
  Response answer(const std::string& action, const std::string& company, Json& products, Json& trash,
                  const Json& params);

 private:
  Response save(Json& products, const Json& params);
  Response move(const std::string& company, Json& products, const Json& params);
  Response trashList(const Json& trash, const Json& params);
  Response restore(Json& products, Json& trash, const Json& params);
  Response image(const std::string& company, const std::string& action, const Json& params);
  Response images(const std::string& company, const Json& params) const;
  Response movements(const std::string& company, const Json& products, const Json& params) const;
  Response sales(const Json& products, const Json& params) const;

  std::map<std::string, Json> images_;     // company|product -> images
  std::map<std::string, Json> moves_;      // company|product -> recorded movements, newest first
  std::map<std::string, Response> done_;   // request key -> first answer
  int nextImage_ = 900000;
};

}  // namespace demo
