// What the closure view decides from the page's inputs: which parts show,
// the defaults of a partial reply, the detail links and the controls that a
// load disables.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "app/cash/windows_closure_workspace.h"
#include "tests/support/await.h"

namespace {

// Feeds hand-made replies to the real closure view and checks the widgets it builds from them.
// Most tests start from the reply below, change a field or two, and pass it to the View helper,
// which shows the widget, sets its inputs and records the actions it calls back. Widgets are then
// found by object name, and a null result means that the view left that part out.
Json reportReply() {
  // The registers cover three cases: 9 has no end and is listed in "open", 8 has no end but is not
  // listed, and 7 has ended. The id in "open" is the text "9" while the register has the number 9,
  // so the view has to match them across types. Just two totals are given, which leaves the others
  // to their defaults.
  return {{"company_name", "Boutique"},
          {"currency", "HTG"},
          {"options", {{"register_mode", true}}},
          {"registers", Json::array({{{"id", 9}, {"debut", "d"}, {"fin", "0000-00-00 00:00:00"}, {"caisse", 3}},
                                     {{"id", 8}, {"debut", "d"}, {"fin", "0000-00-00 00:00:00"}, {"caisse", 2}},
                                     {{"id", 7}, {"debut", "d"}, {"fin", "2026-12-18 18:00:00"}, {"caisse", 1}}})},
          {"open", Json::array({{{"id", "9"}}})},
          {"agents", Json::array({{{"email", "luc@x.ht"}, {"nom", "Luc"}, {"prenom", "Paul"}}})},
          {"unfinished", 3},
          {"report",
           {{"start", "2026-12-19 08:00:00"},
            {"end", "2026-12-19 18:00:00"},
            {"totals", Json::array({{{"label", "Recette"}, {"base", 1500.0}, {"usd", 0.0}},
                                    {{"label", "Dépenses"}, {"base", 80.0}, {"usd", 0.0}}})},
            {"payments", Json::array()},
            {"lines", Json::array()}}}};
}

// Owns the view under test and the record of its callbacks. Those callbacks capture this object's
// address, so it must stay where it was built and not be copied or moved.
struct View {
  explicit View(Json reply, bool loading = false, QString agent = {}) : view(actions()) {
    view.resize(1000, 900);
    view.show();
    view.setInputs({std::make_shared<const Json>(std::move(reply)), loading, QDate(2026, 12, 19), std::move(agent)});
  }
  // Turns each callback into an entry in a vector, so a test can check both what was called and
  // how often.
  WindowsClosureWorkspaceActions actions() {
    WindowsClosureWorkspaceActions a;
    a.details = [this](QString kind, QString title) { opened.push_back(kind + ":" + title); };
    a.close = [this](Json row) { closed.push_back(row); };
    a.print = [this](bool details) { prints.push_back(details); };
    return a;
  }
  template <typename T>
  T* child(const char* name) const {
    // Searches anew on each call, so a test sees the widgets as they are now, including those a
    // click has just added.
    return view.findChild<T*>(name);
  }
  QStringList labels() const {
    QStringList out;
    for (auto* l : view.findChildren<QLabel*>()) out << l->text();
    return out;
  }
  std::vector<QString> opened;
  std::vector<Json> closed;
  std::vector<bool> prints;
  // Declared last, so the vectors the callbacks write to are built before the view and destroyed
  // after it.
  WindowsClosureWorkspace view;
};

// The base reply has no "can_filter", and the toolbar still shows: a missing option counts as
// allowed, and an explicit false replaces the day and agent controls with a hint.
TEST(ClosureView, ToolbarFollowsCanFilter) {
  Json reply = reportReply();
  View with(reply);
  EXPECT_NE(with.child<QPushButton>("closureDay"), nullptr);
  // Only the last ten characters are compared, exactly the length of the month-first date, so text
  // before it is free to change.
  EXPECT_EQ(with.child<QPushButton>("closureDay")->text().right(10), "12/19/2026");
  reply["options"]["can_filter"] = false;
  View without(reply);
  EXPECT_EQ(without.child<QPushButton>("closureDay"), nullptr);
  EXPECT_EQ(without.child<QComboBox>("closureAgent"), nullptr);
  EXPECT_NE(without.child<QLabel>("closureHint"), nullptr);
}

TEST(ClosureView, WithoutAReportALineSaysWhy) {
  struct Case {
    Json options;
    const char* line;
  };
  // The same missing report is explained in three ways. Empty options read as a load under way
  // even though the loading flag is false, register mode asks for a register, and transfer mode
  // wins over register mode when both are set.
  const Case cases[] = {
      {Json::object(), "Chargement du bilan…"},
      {{{"register_mode", true}}, "Sélectionnez une caisse fermée pour afficher sa période."},
      {{{"register_mode", true}, {"transfer_mode", true}},
       "Le rapport standard est masqué par le réglage « Forme transfert », comme sur le site."},
  };
  for (const Case& c : cases) {
    Json reply = {{"options", c.options}};
    View v(reply);
    ASSERT_NE(v.child<QLabel>("closureEmptyLine"), nullptr);
    EXPECT_EQ(v.child<QLabel>("closureEmptyLine")->text(), QString::fromUtf8(c.line));
    // The register table depends on the option alone: it appears here although these replies
    // contain no registers.
    EXPECT_EQ(v.child<QTableWidget>("closureRegisters") != nullptr, c.options.contains("register_mode"));
    EXPECT_EQ(v.child<QWidget>("closureSideCards"), nullptr);
  }
}

TEST(ClosureView, OnlyARegisterListedAsOpenCanBeClosed) {
  View v(reportReply());
  auto* table = v.child<QTableWidget>("closureRegisters");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_NE(table->cellWidget(0, 5), nullptr);
  EXPECT_EQ(table->item(1, 1)->text(), "Ouverte");
  EXPECT_EQ(table->cellWidget(1, 5), nullptr);  // open, but not in "open"
  EXPECT_EQ(table->item(2, 1)->text(), "2026-12-18 18:00:00");
  EXPECT_EQ(table->item(0, 2)->text(), "Caisse #3");
  qobject_cast<QPushButton*>(table->cellWidget(0, 5))->click();
  ASSERT_EQ(v.closed.size(), 1u);
  // The callback receives the register's own row, with the number 9, and not the entry from
  // "open", where the id is text.
  EXPECT_EQ(v.closed[0]["id"], 9);
}

// The chosen agent is missing from the reply, so it is added under its address between the "all"
// entry and the listed agents, making 1 + 1 + 1 = 3. Otherwise the box could not show the filter
// in force.
TEST(ClosureView, AnAgentNoLongerListedIsStillOffered) {
  View v(reportReply(), false, "gone@x.ht");
  auto* agents = v.child<QComboBox>("closureAgent");
  ASSERT_NE(agents, nullptr);
  ASSERT_EQ(agents->count(), 3);
  EXPECT_EQ(agents->itemText(0), "Toutes les caisses");
  EXPECT_EQ(agents->itemText(1), "gone@x.ht");
  EXPECT_EQ(agents->itemText(2), "Luc Paul");
  EXPECT_EQ(agents->currentText(), "gone@x.ht");
}

TEST(ClosureView, MissingTotalsReadZeroAndTheCountPicksTheSymbol) {
  View v(reportReply());
  const QStringList texts = v.labels();
  EXPECT_TRUE(texts.contains("0.00 HTG"));  // no "Fond de caisse", no loss
  EXPECT_TRUE(texts.contains("US 0.00"));
  EXPECT_TRUE(texts.contains("80.00 HTG"));
  EXPECT_TRUE(texts.contains("3 fiche(s) non fermée(s)"));
  EXPECT_TRUE(v.child<QLabel>("closureUnfinishedSymbol")->property("amber").toBool());
  Json none = reportReply();
  // Without these fields the count reads 0, the currency falls back to GDES and the symbol loses
  // its amber state.
  none.erase("unfinished");
  none.erase("currency");
  View zero(none);
  EXPECT_TRUE(zero.labels().contains("0 fiche(s) non fermée(s)"));
  EXPECT_TRUE(zero.labels().contains("80.00 GDES"));
  EXPECT_FALSE(zero.child<QLabel>("closureUnfinishedSymbol")->property("amber").toBool());
}

TEST(ClosureView, DetailLinksAndPrintMenu) {
  View v(reportReply());
  EXPECT_EQ(windows_closure_workspace::detailKind("Sortie de caisse"), "expenses");
  EXPECT_EQ(windows_closure_workspace::detailKind("Dépôt client"), "deposits");
  EXPECT_EQ(windows_closure_workspace::detailKind("Transaction"), "transactions");
  // A label without a detail list gives an empty kind.
  EXPECT_EQ(windows_closure_workspace::detailKind("Recette"), "");
  // The shares are percentages that fill the width: 37 + 26 + 37 = 100.
  EXPECT_EQ(windows_closure_workspace::shares(3), (std::vector<int>{37, 26, 37}));

  // The menu entries exist only after this click, so it has to come before the lookups.
  v.child<QPushButton>("closurePrint")->click();
  ASSERT_NE(v.child<QPushButton>("closurePrintWith"), nullptr);
  v.child<QPushButton>("closurePrintWith")->click();
  v.child<QPushButton>("closurePrintWithout")->click();
  v.child<QPushButton>("closurePrintTransactions")->click();
  // Two entries print, with and without details. The third opens the transaction list through the
  // details callback, which is why only two prints are recorded.
  EXPECT_EQ(v.prints, (std::vector<bool>{true, false}));
  EXPECT_EQ(v.opened, std::vector<QString>{"transactions:Transactions"});
  EXPECT_TRUE(v.view.state().printMenuOpen);  // it stays open
}

// Here no callback is set at all. The print entry still shows, so it is the missing details
// callback that removes the transaction entry.
TEST(ClosureView, WithoutDetailListsNoTransactionEntry) {
  WindowsClosureWorkspace view(WindowsClosureWorkspaceActions{});
  view.resize(1000, 900);
  view.show();
  view.setInputs({std::make_shared<const Json>(reportReply()), false, QDate(2026, 12, 19), {}});
  view.findChild<QPushButton*>("closurePrint")->click();
  EXPECT_NE(view.findChild<QPushButton*>("closurePrintWith"), nullptr);
  EXPECT_EQ(view.findChild<QPushButton*>("closurePrintTransactions"), nullptr);
}

TEST(ClosureView, TheSideCardsFollowTheScrollingOfAWideWindow) {
  Json reply = reportReply();
  Json lines = Json::array();
  // Forty lines make the content much taller than the 700 px window. A scroll bar clamps its value
  // to its range, so with a short report the jump below would not get past the cards.
  for (int i = 0; i < 40; ++i) {
    lines.push_back({{"fiche", 100 + i}, {"date", "2026-12-19 09:00:00"}, {"modepaiement", 0}, {"base", 10.0},
                     {"usd", 0.0}, {"articles", Json::array({{{"name", "Riz"}, {"quantity", 1}, {"unit", "Sac"}}})}});
  }
  reply["report"]["lines"] = lines;
  View v(reply);
  v.view.resize(1400, 700);
  auto* side = v.child<QWidget>("closureSideCards");
  // The layout settles in the event loop, and the geometry means nothing before a content height
  // is known. The side column is looked up again afterwards in case it was rebuilt meanwhile.
  ASSERT_TRUE(test_support::spinUntil([&] { return v.view.state().contentHeight > 0; }));
  side = v.child<QWidget>("closureSideCards");
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->width(), 280);
  const double top = v.view.state().sideTop;
  EXPECT_GT(top, 0);
  // The column is as tall as the content beside it, which gives the cards room to slide down
  // inside it.
  EXPECT_NEAR(side->height(), v.view.state().contentHeight, 1);
  // Scrolled well past the cards' top, they stand 92 px below the visible top.
  v.view.verticalScrollBar()->setValue(static_cast<int>(top) + 300);
  auto* card = v.child<QWidget>("closureUnfinished");
  // Measures the card from the top of the visible area. Scrolled to the cards' top plus 300, an
  // unmoved card would be at about -300, so the view has to push it down by some 392 px to reach
  // 92.
  auto inView = [&] { return card->mapTo(v.view.viewport(), QPoint(0, 0)).y(); };
  EXPECT_TRUE(test_support::spinUntil([&] { return std::abs(inView() - 92) <= 1; })) << inView();
  v.view.verticalScrollBar()->setValue(0);
  // Back at the top, the shift must be gone and the card must start the column again.
  EXPECT_TRUE(test_support::spinUntil([&] { return card->mapTo(side, QPoint(0, 0)).y() == 0; }));
}

TEST(ClosureView, ALoadDisablesEveryControl) {
  // The reply is complete and only the loading flag is set, so the controls are present but
  // disabled; a reload does not empty the page.
  View v(reportReply(), true);
  for (const char* name : {"closureDay", "closurePrint", "closureMail"}) {
    ASSERT_NE(v.child<QPushButton>(name), nullptr) << name;
    EXPECT_FALSE(v.child<QPushButton>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(v.child<QComboBox>("closureAgent")->isEnabled());
  auto* table = v.child<QTableWidget>("closureRegisters");
  // Row 0 is the register that can be closed, and its button sits in a table cell, so it is
  // checked apart from the named ones.
  EXPECT_FALSE(table->cellWidget(0, 5)->isEnabled());
}

}  // namespace

namespace {

// "Dépôt client" writes its amounts on two lines: its row grows by a line
// instead of spilling over the next row.
TEST(ClosureView, ATwoLineAmountMakesItsRowTaller) {
  // Both views share the size and the reply except for one total, so the header and the other rows
  // cancel out in the subtraction and only the added row is measured.
  View plain(reportReply());
  Json reply = reportReply();
  reply["report"]["totals"].push_back({{"label", "Dépôts clients"}, {"base", 600.0}, {"usd", 0.0}});
  View deposits(reply);
  auto* before = plain.child<QWidget>("closureReportTable");
  auto* after = deposits.child<QWidget>("closureReportTable");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  // One more row of 32 px, plus one more line of 20 px within it.
  EXPECT_EQ(after->minimumHeight() - before->minimumHeight(), 32 + 20);
}

}  // namespace
