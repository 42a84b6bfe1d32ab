// The lookup picker: what it asks "tools_lookup" for, one request per typing
// burst, paging by 50, and which replies and failures it takes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "app/stock_tools/stock_tool_lookup.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::FakeReply;
using test_support::until;

// The lookup is tested both as a dialog built directly, whose state can be inspected, and through
// pick(), which gives the chosen row to a waiting caller.
class Lookup : public test_support::SignedInCompany {
 protected:
  QWidget host;
  Lookup() {
    host.resize(900, 700);
    host.show();
  }
  // Without the request's "id" the body can be compared as exact text, so an added key or a
  // changed order fails the test.
  Json body(std::size_t index) const {
    Json b = service.requestsFor("tools_lookup").at(index).json();
    b.erase("id");
    return b;
  }
  // Builds rows with ids counted from 1 in the order of the names: "Dr Paul" gets 1 and "Mme Anne"
  // 2.
  static Json names(std::initializer_list<const char*> list) {
    Json rows = Json::array();
    int id = 1;
    for (const char* name : list) rows.push_back({{"id", id++}, {"name", name}});
    return rows;
  }
};

TEST_F(Lookup, TheRequestNamesKindEntitySearchAndOffsetOnly) {
  // The search text goes out exactly as typed, surrounding spaces included.
  EXPECT_EQ(StockToolLookupState::request("events", "responsible", " Dr ", 50).dump(),
            R"({"kind":"events","entity":"responsible","search":" Dr ","offset":50})");
  // The kind "tasks" adds "web_tasks" between the entity and the search; the other kinds tried in
  // these tests go without it.
  EXPECT_EQ(StockToolLookupState::request("tasks", "client", "", 0).dump(),
            R"({"kind":"tasks","entity":"client","web_tasks":true,"search":"","offset":0})");
}

TEST_F(Lookup, OpensOnTheFirstPageAndListsNames) {
  answer("tools_lookup", {{"rows", names({"Dr Paul", "Mme Anne"})}});
  StockToolLookup dialog(&host, api, "events", "responsible");
  EXPECT_TRUE(dialog.state().loading()) << "the first load starts before the dialog shows";
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_EQ(body(0).dump(), R"({"kind":"events","entity":"responsible","search":"","offset":0})");
  auto* list = dialog.findChild<QListWidget*>("stockToolLookupList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "Mme Anne");
  // A reply without "more" counts as the last page.
  EXPECT_FALSE(dialog.findChild<QPushButton*>("stockToolLookupNext")->isEnabled()) << "no \"more\"";
  EXPECT_FALSE(dialog.findChild<QPushButton*>("stockToolLookupPrevious")->isEnabled());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("stockToolLookupSearch")->placeholderText(), "Nom ou référence");
}

TEST_F(Lookup, ARowClickClosesWithThatRowAndAnyOtherCloseWithNothing) {
  // The extra "phone" field shows that the picked row comes back whole, not cut down to id and
  // name.
  answer("tools_lookup", {{"rows", Json::array({{{"id", 9}, {"name", "Dr Paul"}, {"phone", "509"}}})}});
  {
    auto picked = StockToolLookup::pick(&host, api, "events", "responsible");
    StockToolLookup* dialog = nullptr;
    // The row must have arrived before the click is imitated, or item(0) would be null.
    ASSERT_TRUE(until([&] {
      dialog = host.window()->findChild<StockToolLookup*>();
      return dialog && dialog->findChild<QListWidget*>()->count() == 1;
    }));
    auto* list = dialog->findChild<QListWidget*>("stockToolLookupList");
    emit list->itemClicked(list->item(0));
    const std::optional<Json> row = test_support::await(std::move(picked));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->dump(), R"({"id":9,"name":"Dr Paul","phone":"509"})");
  }
  for (const char* way : {"close", "escape"}) {
    auto picked = StockToolLookup::pick(&host, api, "events", "responsible");
    StockToolLookup* dialog = nullptr;
    ASSERT_TRUE(until([&] { return (dialog = host.window()->findChild<StockToolLookup*>()) != nullptr && dialog->isVisible(); }));
    if (std::string(way) == "close") {
      dialog->findChild<QPushButton*>("stockToolLookupClose")->click();
    } else {
      // QDialog answers the Escape key by calling reject(), so this takes the same way out without
      // a key event.
      dialog->reject();
    }
    EXPECT_FALSE(test_support::await(std::move(picked))) << way;
    // The closed dialog must be gone before the next round, whose search by type could otherwise
    // find the old one.
    ASSERT_TRUE(until([&] { return host.window()->findChild<StockToolLookup*>() == nullptr; }));
  }
}

TEST_F(Lookup, TypingSendsOneRequestAfterThePause) {
  answer("tools_lookup", {{"rows", Json::array()}});
  StockToolLookup dialog(&host, api, "loss", "product");
  // The first load has to finish here, so that the counts below measure only what typing adds.
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  auto* field = dialog.findChild<QLineEdit*>("stockToolLookupSearch");
  // Each setText() is a separate change within the pause. Nothing is sent at once, and a single
  // request follows with the last text, "Riz".
  field->setText("R");
  field->setText("Ri");
  field->setText("Riz");
  EXPECT_EQ(sent("tools_lookup"), 1u);
  EXPECT_TRUE(dialog.state().pausing());
  EXPECT_EQ(StockToolLookupState::kPauseMs, 250);
  ASSERT_TRUE(until([&] { return sent("tools_lookup") == 2 && !dialog.state().loading(); }));
  EXPECT_FALSE(dialog.state().pausing());
  EXPECT_EQ(sent("tools_lookup"), 2u);
  EXPECT_EQ(body(1).dump(), R"({"kind":"loss","entity":"product","search":"Riz","offset":0})");
}

TEST_F(Lookup, PagesMoveByFiftyAndPreviousStopsAtZero) {
  answer("tools_lookup", {{"rows", names({"A"})}, {"more", true}});
  StockToolLookup dialog(&host, api, "events", "responsible");
  auto* next = dialog.findChild<QPushButton*>("stockToolLookupNext");
  auto* previous = dialog.findChild<QPushButton*>("stockToolLookupPrevious");
  // The button is enabled only when no load runs and the last reply had "more", so it also serves
  // as the sign that the page has arrived.
  ASSERT_TRUE(until([&] { return next->isEnabled(); }));
  next->click();
  EXPECT_FALSE(next->isEnabled()) << "not while a load runs";
  ASSERT_TRUE(until([&] { return next->isEnabled(); }));
  next->click();
  ASSERT_TRUE(until([&] { return next->isEnabled(); }));
  EXPECT_EQ(body(1)["offset"], 50);
  EXPECT_EQ(body(2)["offset"], 100);
  // From offset 100 two steps back give 50 and then 0, where the button is disabled although
  // "more" is still true.
  previous->click();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  previous->click();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_EQ(body(3)["offset"], 50);
  EXPECT_EQ(body(4)["offset"], 0);
  EXPECT_FALSE(previous->isEnabled());
  // Unlike the reschedule dialog's "tools_list" requests, these leave the page size out, so the
  // step of 50 shows only in the offsets.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(body(i).contains("page_size"));
}

TEST_F(Lookup, OnlyTheLatestReplyChangesTheRowsAndTheProgress) {
  // Both replies are held, so the two loads are outstanding together when release() lets them go.
  service.reply("tools_lookup", FakeReply::json({{"rows", names({"Ancien"})}}).hold());
  service.reply("tools_lookup", FakeReply::json({{"rows", names({"Récent"})}}).hold());
  StockToolLookup dialog(&host, api, "events", "responsible");
  std::vector<std::pair<bool, std::size_t>> seen;  // loading, rows at every change
  // Records the state at each signal, because a wrong intermediate state could be over before the
  // final checks run.
  QObject::connect(&dialog.state(), &StockToolLookupState::changed, [&] {
    seen.emplace_back(dialog.state().loading(), dialog.state().rows().size());
  });
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  dialog.findChild<QLineEdit*>("stockToolLookupSearch")->setText("R");
  ASSERT_TRUE(until([&] { return service.heldReplies() == 2; }));
  service.release();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  // Leaves time for the older reply to arrive last, when it could still replace "Récent" with
  // "Ancien".
  test_support::spin(std::chrono::milliseconds(50));
  ASSERT_EQ(dialog.state().rows().size(), 1u);
  EXPECT_EQ(dialog.state().rows()[0]["name"], "Récent");
  // If the older reply ended the progress while its rows were refused, an entry with loading false
  // and 0 rows would be recorded here.
  for (const auto& [loading, rows] : seen) {
    if (!loading) {
      EXPECT_EQ(rows, 1u) << "the progress ends with the latest rows only";
    }
  }
}

TEST_F(Lookup, AFailureShowsWhateverItsLoadAndTheNextAcceptedReplyClearsIt) {
  service.reply("tools_lookup", FakeReply::json({{"error", "Recherche indisponible."}}, 500).hold());
  service.reply("tools_lookup", FakeReply::json({{"rows", names({"Dr Paul"})}, {"more", true}}));
  StockToolLookup dialog(&host, api, "events", "responsible");
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  // Called on the state, since the button is disabled while the first load runs. The newer load
  // succeeds while the failure is still held.
  dialog.state().next();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_EQ(dialog.state().rows().size(), 1u);
  // A late success is ignored, but a late failure is still shown. It touches neither the rows, nor
  // the progress, nor the Next button that the newer reply enabled.
  service.release();
  auto* error = dialog.findChild<QLabel*>("stockToolLookupError");
  ASSERT_TRUE(until([&] { return !error->isHidden(); }));
  EXPECT_TRUE(error->text().startsWith("Recherche indisponible.")) << error->text().toStdString();
  EXPECT_FALSE(dialog.state().loading());
  EXPECT_EQ(dialog.findChild<QListWidget*>()->count(), 1) << "the rows stay";
  EXPECT_TRUE(dialog.findChild<QPushButton*>("stockToolLookupNext")->isEnabled());
  dialog.state().previous();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_TRUE(error->isHidden());

  // A reply whose rows are not objects fails the load.
  answer("tools_lookup", {{"rows", Json::array({1, 2})}});
  // The method loads again even on the first page, where its button would be disabled.
  dialog.state().previous();
  ASSERT_TRUE(until([&] { return !dialog.state().loading(); }));
  EXPECT_TRUE(dialog.state().error());
  // The bad reply is refused as a whole: its two entries do not replace the one row already
  // listed.
  EXPECT_EQ(dialog.state().rows().size(), 1u);
}

}  // namespace
