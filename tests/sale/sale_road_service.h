#pragma once
// The shop that the road tests sell in, served by the fake service: a small
// catalogue ("sale_catalog", its index and its products), "sale_quote" priced
// from that catalogue as the service would, and "sale_checkout" giving a
// receipt of the amount handed over.
#include <memory>
#include <string>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "tests/support/fake_service.h"

namespace sale_road {

struct Shop {
  // Riz (one unit, 150), Savon (Pièce 50 or Caisse of 12 for 550), Huile (one unit, 400).
  Json catalogue;
  Json settings = {{"currency", "HTG"},          {"rate", 130},
                   {"usd_payment_allowed", true}, {"offline_enabled", true},
                   {"line_discount_allowed", true}, {"line_discount_max", 20},
                   {"discount_allowed", true}};
  int nextSession = 501;

  Shop() {
    auto unit = [](int id, double price, std::string name = "Pièce", double factor = 1) {
      return Json{{"id", id}, {"name", name}, {"factor", factor}, {"price", price}, {"usd", 0.0}};
    };
    auto product = [](int id, std::string name, Json units) {
      return Json{{"id", id},           {"name", name},    {"code", "C" + std::to_string(id)},
                  {"category", "Divers"}, {"tracked", false}, {"quantity", 0},
                  {"revision", 1},      {"units", units}};
    };
    catalogue = Json::array({product(1, "Riz", Json::array({unit(10, 150)})),
                             product(2, "Savon", Json::array({unit(20, 50), unit(21, 550, "Caisse", 12)})),
                             product(3, "Huile", Json::array({unit(30, 400)}))});
  }

  // The unit price of a quote line in the local currency.
  double price(const Json& line) const {
    for (const Json& p : catalogue) {
      if (p["id"] != line["product_id"]) continue;
      for (const Json& u : p["units"])
        if (u["id"] == line["unit_id"]) return u["price"].get<double>();
    }
    return 0;
  }
  static double rebate(double gross, const Json& discount, const Json& type) {
    const double value = business_api::number(discount);
    return type == "percent" ? gross * value / 100 : value;
  }
  // The service's own pricing of a quote payload (local currency only).
  Json quote(const Json& payload) const {
    double subtotal = 0, rebates = 0;
    for (const Json& l : payload["lines"]) {
      const double gross = business_api::number(l["quantity"]) * price(l);
      subtotal += gross;
      rebates += rebate(gross, l["discount"], l["discount_type"]);
    }
    rebates += rebate(subtotal - rebates, payload.value("discount", Json("0")), payload.value("discount_type", Json()));
    return Json{{"total", subtotal - rebates}, {"subtotal", subtotal}, {"discount", rebates}, {"currency", "base"},
                {"currency_label", "HTG"},     {"rate", 130},          {"quote_hash", "q-1"}};
  }
};

// Serves the shop on the fake service for as long as the shop lives.
inline void serve(test_support::FakeService& service, const std::shared_ptr<Shop>& shop) {
  using test_support::FakeReply;
  using test_support::RecordedRequest;
  std::weak_ptr<Shop> weak = shop;
  service.handle("sale_catalog", [weak](const RecordedRequest& r) {
    auto s = weak.lock();
    if (!s) return FakeReply::json(Json::object(), 500);
    Json reply = s->settings;
    if (r.json().value("index_only", false)) {
      Json index = Json::object();
      for (const Json& p : s->catalogue) index[catalog_cache::textOf(p["id"])] = p["revision"];
      reply["catalog_index"] = index;
      reply["catalog_revision"] = "r1";
    } else {
      reply["products"] = s->catalogue;
    }
    return FakeReply::json(reply);
  });
  service.handle("sale_product_images",
                 [](const RecordedRequest&) { return FakeReply::json({{"images", Json::array()}}); });
  service.handle("sale_quote", [weak](const RecordedRequest& r) {
    auto s = weak.lock();
    return s ? FakeReply::json(s->quote(r.json())) : FakeReply::json(Json::object(), 500);
  });
  service.handle("sale_checkout", [weak](const RecordedRequest& r) {
    auto s = weak.lock();
    if (!s) return FakeReply::json(Json::object(), 500);
    const Json body = r.json();
    return FakeReply::json(
        {{"receipt", {{"session", s->nextSession++}, {"request_key", body["request_key"]}, {"total", body["cash"]}}}});
  });
}

}  // namespace sale_road
