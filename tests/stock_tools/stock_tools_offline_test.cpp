// The stock tools page while the service cannot be reached: the list shows
// the network failure, a change waits in the page's record and locks the
// page, also after a restart on the same store, and "Reprendre" sends it once
// with its key when the service is back.
#include <gtest/gtest.h>

#include "tests/stock_tools/stock_tools_fixture.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::until;

class StockToolsOffline : public test_support::SignedInCompany {};

TEST_F(StockToolsOffline, AChangeWaitsAcrossARestartAndIsSentOnceWithItsKey) {
  answer("tools_list", listReply({cashRow(5)}));
  answer("tools_save", Json{{"saved", true}});
  std::string key;
  {
    Page page(api, "cashloss");
    ASSERT_TRUE(page.settled());
    service.stop();
    await(page.state->load());
    EXPECT_NE(page.error().find("Internet indisponible"), std::string::npos) << page.error();
    EXPECT_EQ(page.state->rows().size(), 1u) << "the last rows stay";
    page.state->setDirection(QString("loss"));
    page.state->setBase("40");
    EXPECT_FALSE(await(page.state->cashSave()));
    EXPECT_TRUE(page.state->locked());
    ASSERT_TRUE(page.state->pending());
    key = page.state->pending()->at("payload").value("request_key", "");
    EXPECT_EQ(page.state->baseField(), "40");
  }
  EXPECT_EQ(sent("tools_save"), 0u);
  // The program starts again, still offline: the change waits and says so.
  {
    Page page(api, "cashloss");
    ASSERT_TRUE(page.settled());
    EXPECT_TRUE(page.state->locked());
    ASSERT_TRUE(page.state->pending());
    EXPECT_EQ(page.state->pending()->at("payload").value("request_key", ""), key);
    EXPECT_FALSE(await(page.state->resume()));
    EXPECT_TRUE(page.state->locked());
  }
  service.start();
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  EXPECT_TRUE(page.state->locked());
  EXPECT_TRUE(await(page.state->resume()));
  const auto saves = service.requestsFor("tools_save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(body(saves[0])["request_key"], key);
  EXPECT_EQ(body(saves[0])["base"], 40.0);
  EXPECT_FALSE(page.state->locked());
  EXPECT_EQ(stored(api, "stock-tools-cashloss").dump(), "{}");
}

}  // namespace
