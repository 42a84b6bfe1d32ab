/*
 * Answers the gateway's shop calls from a map of action name to callback: tests fill `script`, and
 * `callsOf` reads back what was asked. An action with no entry yields nullopt and goes on to the
 * gateway's usual route, so clearing the map sends everything to the service.
 */
#pragma once
// A signed-in gateway on the real store with a scripted answer per sale
// action (through the gateway's first hook), register management off, and
// helpers that build catalogue products and basket lines.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_operations.h"
#include "tests/data/offline_journal_fixture.h"

namespace sale_test {

using test_support::await;

struct Call {
  std::string action;
  Json params;
};

class SaleTest : public journal_test::JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    registersOff();
    // The catalogue's image warm-up finds no pictures.
    script["sale_product_images"] = [](const Json&) { return Json{{"images", Json::array()}}; };
    // The map is searched at each call, so a test may add or replace an entry after SetUp. The
    // call is recorded before its callback runs, so one that throws ApiFailure still leaves its
    // trace. Image warm-up calls are left out, which keeps them from disturbing counts.
    business_api::handoffs().shopRoute = [this](std::string, std::string, std::string action,
                                                Json params) -> QCoro::Task<std::optional<Json>> {
      auto it = script.find(action);
      if (it == script.end()) co_return std::nullopt;
      if (action != "sale_product_images") calls.push_back({action, params});
      co_return it->second(params);
    };
  }

  std::vector<Call> callsOf(const std::string& action) const {
    std::vector<Call> out;
    for (const auto& c : calls) {
      if (c.action == action) out.push_back(c);
    }
    return out;
  }

  static Json unit(Json id, double price, double usd = 0, double factor = 1, std::string name = "Pièce") {
    return Json{{"id", id}, {"name", name}, {"factor", factor}, {"price", price}, {"usd", usd}};
  }
  // `extra` is merged last, so its keys win: {"tracked", true} replaces the false set here.
  static Json product(Json id, std::string name, Json units, Json extra = Json::object()) {
    Json p = {{"id", id},         {"name", name},  {"code", "C" + catalog_cache::textOf(id)},
              {"category", "Divers"}, {"tracked", false}, {"quantity", 0}, {"revision", 1}, {"units", units}};
    p.update(extra);
    return p;
  }
  // The product is 1, "Riz", whatever the unit, so two lines built from different units still
  // share one product.
  static BasketLine line(Json unitMap, double quantity = 1, double discount = 0, std::string type = "amount") {
    BasketLine l;
    l.product = product(1, "Riz", Json::array({unitMap}));
    l.unit = unitMap;
    l.quantity = quantity;
    l.discount = discount;
    l.discountType = type;
    return l;
  }

  std::map<std::string, std::function<Json(const Json&)>> script;
  std::vector<Call> calls;
};

}  // namespace sale_test
