#pragma once
// The demo service's shop, signed in as its demo account: what the opt-in
// picture tests sell from. Call inside a test, with a messenger and the
// service in use.
#include "app/data/business_api.h"
#include "app/data/cache_handoffs.h"
#include "tests/support/await.h"

namespace sale_test {

inline BusinessApi demoShop() {
  cache_handoffs::install();
  auto session = WorkspaceApi::create();
  test_support::await(session->call("bootstrap", Json::object()));
  Json login = {{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}};
  test_support::await(session->call("login", login));
  Json select = {{"id", "shop-logo"}};
  test_support::await(session->call("select", select));
  Company company;
  company.id = "shop-logo";
  company.name = "Quincaillerie du Port";
  return BusinessApi(session, company);
}

}  // namespace sale_test
