/*
 * Gives the debts tests a signed-in company, a fake service that answers finance_list from an
 * editable book, and the screen state to drive against it. Requests for paid sheets get a fixed
 * two-page list; the others go to the book, which returns a slice of rows when page_size is
 * present and month totals without rows otherwise. The book is read at each request, so a test can
 * change it between loads. The state exists only once open() has run, and the helpers that read it
 * need that call first.
 */
#pragma once
// A debt book on the fake service: five months of unpaid sheets of two
// clients, answered as the service pages them (the months and an empty first
// page, then each month's sheets), with the payments it has received.
#include <memory>
#include <string>
#include <vector>

#include "app/data/business_api.h"
#include "app/finance/windows_debts_state.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace debts_test {

using test_support::FakeReply;

// Client 5 is Anne and any other id is Paul. A negative balance is money owed. The month begins
// datefin, as in "2026-12-10 09:00:00", and the book filters on that prefix.
inline Json sheet(int id, int session, const std::string& month, double balance, int client = 5,
                  int currency = 0) {
  const bool anne = client == 5;
  return {{"id", id},
          {"source", "fiche"},
          {"revision", 1},
          {"session", session},
          {"idclient", client},
          {"prenom", anne ? "Anne" : "Paul"},
          {"nom", anne ? "Joseph" : "Pierre"},
          {"telephone", anne ? "509 3700 0001" : "509 3700 0002"},
          {"devicefiche", currency},
          {"tauxdollar", 130.0},
          {"balance", balance},
          {"datefin", month + "-10 09:00:00"},
          {"datemodi", month + "-11 10:00:00"}};
}

struct DebtBook {
  // Totals are listed in this order and for these months only; a sheet from another month appears
  // in row pages but in no total.
  std::vector<std::string> months = {"2026-12", "2026-11", "2026-10", "2026-09", "2026-08"};
  std::vector<Json> sheets;
  bool modes = false;

  // Ids run from 1 to 10, odd for Anne and even for Paul. December gets sheet 1 at -100 and sheet
  // 2 at -20, November sheet 3 at -300 and sheet 4 at -40.
  DebtBook() {
    int id = 1;
    for (const std::string& m : months) {
      sheets.push_back(sheet(id, 30 + id, m, -100.0 * id));
      ++id;
      sheets.push_back(sheet(id, 30 + id, m, -10.0 * id, 6));
      ++id;
    }
  }

  Json answer(const Json& q) const {
    const std::string search = q.value("search", std::string());
    const long long client = q.value("client_id", 0LL);
    // Both filters must pass; a client id of 0 or an empty search filters nothing. The search is a
    // case-sensitive part of "first name last name".
    auto keeps = [&](const Json& s) {
      if (client > 0 && s["idclient"].get<long long>() != client) return false;
      if (search.empty()) return true;
      const std::string name = s["prenom"].get<std::string>() + " " + s["nom"].get<std::string>();
      return name.find(search) != std::string::npos;
    };
    Json reply = {{"currency", "HTG"}, {"rate", 130.0}, {"company_name", "Boutique"}, {"more", false},
                  {"payment_modes_enabled", modes}};
    const std::string month = q.value("month", std::string());
    if (q.contains("page_size")) {
      // Pages of 100 from the offset.
      const int offset = q.value("offset", 0);
      Json rows = Json::array();
      // Counts every matching sheet, even outside the page, so it ends as the total: with 103
      // matches, offset 0 returns 100 rows and more is true, offset 100 returns 3 and more is
      // false.
      int index = 0;
      for (const Json& s : sheets)
        if (keeps(s) && (month.empty() || s["datefin"].get<std::string>().rfind(month, 0) == 0)) {
          if (index >= offset && index < offset + 100) rows.push_back(s);
          ++index;
        }
      reply["rows"] = rows;
      reply["more"] = offset + 100 < index;
      reply["months"] = Json::array();
      return reply;
    }
    Json entries = Json::array();
    for (const std::string& m : months) {
      if (!month.empty() && m != month) continue;
      // Balances are subtracted, so debts add up as positive amounts: December without filters
      // gives a base of 120.
      double base = 0, usd = 0;
      // Keeps a month whose matching sheets add up to zero, and drops one with no match.
      bool any = false;
      for (const Json& s : sheets)
        if (keeps(s) && s["datefin"].get<std::string>().rfind(m, 0) == 0) {
          (s["devicefiche"] == 1 ? usd : base) -= s["balance"].get<double>();
          any = true;
        }
      if (any) entries.push_back({{"month", m}, {"base", base}, {"usd", usd}});
    }
    reply["months"] = entries;
    reply["rows"] = Json::array();
    return reply;
  }
};

class DebtsTest : public test_support::SignedInCompany {
 protected:
  DebtsTest() {
    installCaches();
    // The paid page is chosen when a request arrives, so a derived fixture's override of paidPage
    // is the one used.
    service.handle("finance_list", [this](const test_support::RecordedRequest& r) {
      const Json q = r.json();
      if (q.value("status", std::string()) == "paid") return FakeReply::json(paidPage(q.value("offset", 0)));
      return FakeReply::json(book.answer(q));
    });
  }

  virtual Json paidPage(int offset) {
    Json rows = Json::array();
    for (int i = 0; i < (offset == 0 ? 100 : 3); ++i) rows.push_back(sheet(500 + offset + i, 900 + i, "2026-06", 0));
    return {{"rows", rows}, {"more", offset == 0}};
  }

  // The screen opened, its first load ended.
  void open() {
    state = std::make_unique<WindowsDebtsState>(api, "Dettes", host);
    state->open();
    settle();
  }
  void settle() { ASSERT_TRUE(test_support::until([&] { return !state->busy(); })); }
  // The finance_list requests that asked for one month's page.
  std::vector<Json> monthPages() const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor("finance_list"))
      if (r.json().contains("page_size")) out.push_back(r.json());
    return out;
  }
  Json row(int id) const {
    for (const Json& r : state->rows())
      if (r["id"] == id) return r;
    // Fails the test but still returns an empty object, so the caller can go on.
    ADD_FAILURE() << "no row " << id;
    return Json::object();
  }
  std::string error() const { return state->error().value_or(QString()).toStdString(); }

  DebtBook book;
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  // Declared last, so it is destroyed before the host and the book.
  std::unique_ptr<WindowsDebtsState> state;
};

}  // namespace debts_test
