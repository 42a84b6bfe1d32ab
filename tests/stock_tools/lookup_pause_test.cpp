// The lookup picker's typing pause on manual time: one request for a burst of
// keys, exactly 250 ms after the last one, from the first page.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/core/app_timer.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "tests/stock_tools/stock_tools_fixture.h"

namespace {

using namespace std::chrono_literals;
using stock_tools_test::body;
using test_support::until;

// Pauses run on manual time and move only through advance(), while until() and spin() let replies
// arrive in real time. Both are needed to tell a pause that has not run out from a request still
// on its way.
class LookupPause : public test_support::SignedInCompany {
 protected:
  LookupPause() {
    app_timer::setManual(true);
    // Manual time is switched outside the fixture object, so it must be turned back or later tests
    // would inherit it.
    atEnd([] { app_timer::setManual(false); });
    host.resize(900, 700);
    host.show();
  }
  QWidget host;
};

TEST_F(LookupPause, ABurstOfKeysSendsOneRequestTwoHundredFiftyMillisecondsAfterTheLast) {
  answer("tools_lookup", Json{{"rows", Json::array({{{"id", 1}, {"name", "Riz"}}})}, {"more", true}});
  StockToolLookup dialog(&host, api, "loss", "product");
  auto* next = dialog.findChild<QPushButton*>("stockToolLookupNext");
  ASSERT_TRUE(until([&] { return next->isEnabled(); }));
  // Moving to the second page first makes the return to offset 0 observable, and brings the
  // request count to 2.
  next->click();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  ASSERT_EQ(dialog.state().offset(), 50);

  auto* field = dialog.findChild<QLineEdit*>("stockToolLookupSearch");
  field->setText("R");
  // 200 ms is shorter than the pause, so each key must restart it. Without a restart, the pause
  // begun by "R" would run out at 250 ms, during the second advance.
  app_timer::advance(200ms);
  field->setText("Ri");
  app_timer::advance(200ms);
  field->setText("Riz ");
  app_timer::advance(249ms);
  test_support::spin(20ms);
  EXPECT_EQ(sent("tools_lookup"), 2u) << "nothing before the pause has run out";
  // At 249 + 1 = 250 ms after the last key one timer comes due; the pauses of the earlier keys
  // have left none behind.
  EXPECT_EQ(app_timer::advance(1ms), 1);
  ASSERT_TRUE(until([&] { return sent("tools_lookup") == 3 && !dialog.state().loading(); }));
  // Index 2 is the request after the two page loads. The trailing space of "Riz " is sent
  // untrimmed.
  EXPECT_EQ(body(service.requestsFor("tools_lookup")[2]).dump(),
            R"({"kind":"loss","entity":"product","search":"Riz ","offset":0})");
  EXPECT_FALSE(dialog.state().pausing());

  // Closed while a pause runs: nothing more is sent.
  field->setText("Rizz");
  dialog.reject();
  app_timer::advance(1s);
  test_support::spin(20ms);
  EXPECT_EQ(sent("tools_lookup"), 3u);
}

TEST_F(LookupPause, AReplyWithoutRowsShowsNoneAndNoNextPage) {
  // "more" is the text "true", not a boolean, and "rows" is absent; neither counts as an error.
  answer("tools_lookup", Json{{"more", "true"}});
  StockToolLookup dialog(&host, api, "tasks", "client");
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_EQ(dialog.findChild<QListWidget*>("stockToolLookupList")->count(), 0);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("stockToolLookupNext")->isEnabled()) << "only true means more";
  EXPECT_FALSE(dialog.state().error());
  // The "tasks" kind adds "web_tasks" to the request, which the "loss" request above does not
  // carry.
  EXPECT_EQ(body(service.requestsFor("tools_lookup")[0]).dump(),
            R"({"kind":"tasks","entity":"client","web_tasks":true,"search":"","offset":0})");
}

}  // namespace
