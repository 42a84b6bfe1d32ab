// The closure page opens its detail lists from the view: the print menu's
// "Transaction" and the report's detail rows, each on the reply of the moment.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "app/cash/cash_page.h"
#include "app/cash/windows_closure_details.h"
#include "app/printing/closure_ticket.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace {

using test_support::FakeReply;
using test_support::spinUntil;

// Opens the closure page on one day's reply and checks that both ways into the detail lists show
// the right one. The print menu leads to the transactions, and a click on the painted report leads
// to the expenses. The second path has no button to find, so the test rebuilds the report's rows
// from the same reply and adds up their heights to know where to click. The first dialog must be
// gone before the second is looked for, because the search takes any visible one.
Json dayReply() {
  return {{"company_name", "Boutique"},
          {"currency", "HTG"},
          {"report",
           {{"start", "2026-12-19"},
            {"end", "2026-12-19"},
            {"totals", Json::array({{{"label", "Recette"}, {"base", 30.0}, {"usd", 0.0}},
                                    {{"label", "Dépenses"}, {"base", 100.0}, {"usd", 0.0}}})},
            {"payments", Json::array()},
            {"lines", Json::array()},
            {"details",
             {{"transactions", Json::array({{{"idproduit", 1}, {"product", "Riz"}, {"base", 30.0}, {"usd", 0.0}}})},
              {"expenses", Json::array({{{"label", "Transport"}, {"base", 100.0}, {"usd", 0.0}, {"rate", 130}}})}}}}}};
}

class ClosureDetailsPage : public cache_test::GatewayTest {
 protected:
  // The dialog is a window of its own, so it is sought among the top-level widgets. Returns null
  // if none shows before the wait ends.
  WindowsClosureDetails* openDialog() {
    WindowsClosureDetails* found = nullptr;
    spinUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<WindowsClosureDetails*>(top);
        if (d && d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }
};

TEST_F(ClosureDetailsPage, ThePrintMenuAndTheReportRowsOpenTheirLists) {
  service.reply("cash_status", FakeReply::json(dayReply()));
  CashPage page(api);
  page.resize(1000, 900);
  page.show();
  ASSERT_TRUE(spinUntil([&] { return page.state().lastReply() != nullptr && !page.state().loading(); }));

  auto* print = page.findChild<QAbstractButton*>("closurePrint");
  ASSERT_NE(print, nullptr);
  print->click();
  QAbstractButton* entry = nullptr;
  // The menu's entry appears only after the click, so the lookup is repeated and its result kept
  // by the condition itself.
  ASSERT_TRUE(spinUntil([&] { return (entry = page.findChild<QAbstractButton*>("closurePrintTransactions")) != nullptr; }));
  entry->click();
  WindowsClosureDetails* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Transactions");
  EXPECT_EQ(dialog->details().kind(), "transactions");
  EXPECT_EQ(dialog->details().rows().size(), 1u);
  dialog->findChild<QAbstractButton*>("closureDetailsClose")->click();
  // Without this wait, the next openDialog could return the transactions list again.
  ASSERT_TRUE(spinUntil([&] { return !dialog->isVisible(); }));

  // The report's "Sortie de caisse" row opens the expenses under that title.
  QWidget* report = page.findChild<QWidget*>("closureReportTable");
  ASSERT_NE(report, nullptr);
  Json document = dayReply();
  // Asks for the rows with their details, as the page's own report has them; otherwise the offsets
  // below might not match.
  document["details"] = true;
  const Json rows = closure_ticket::closureTicketRows(document);
  int y = 0;
  bool found = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // These heights must follow the painted table: 44 for the first row, 38 for the second, then
    // 24 for an article and 32 for the rest. A row at index 2 starts at 44 + 38 = 82, so with a
    // height of 32 the click lands at 98.
    const int h = i == 0 ? 44 : i == 1 ? 38 : (rows[i].value("article", false) ? 24 : 32);
    if (rows[i]["texts"][0] == "Sortie de caisse") {
      QTest::mouseClick(report, Qt::LeftButton, {}, QPoint(20, y + h / 2));
      found = true;
      break;
    }
    y += h;
  }
  ASSERT_TRUE(found);
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Sortie de caisse");
  EXPECT_EQ(dialog->details().kind(), "expenses");
  EXPECT_EQ(dialog->details().totalLine(dialog->details().rows(), "Total"), "Total : 100.00 HTG / US 0.00");
}

}  // namespace
