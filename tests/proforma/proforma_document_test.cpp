// The proforma document: its cells, totals, price rule, payload and the
// autosave through the manual timer, the real journal or the fake service.
#include <string>
#include <vector>

#include "tests/proforma/proforma_fixture.h"

namespace {

using namespace proforma_test;
using proforma::LinePtr;

// Gives the suite a name of its own; state, session, service and the helpers come from
// ProformaTest. Tests that read stored() call journal() before the state is made.
class ProformaDocument : public ProformaTest {};

TEST_F(ProformaDocument, CellsValidateEachKeystrokeAndKeepTheLastValidValue) {
  struct Case {
    const char* cell;
    const char* typed;
    bool valid;
  };
  // The bounds of each cell: 0 is refused as a quantity but accepted as a percent or discount, 100
  // percent is still valid and 101 is not, and empty text is invalid rather than zero.
  const std::vector<Case> cases = {
      {"qty", "1,5", true},        {"qty", "", false},         {"qty", "0", false},
      {"qty", "-1", false},        {"qty", "abc", false},      {"percent", "101", false},
      {"percent", "100", true},    {"percent", "0", true},     {"discount", "0", true},
      {"discount", "-2", false},   {"globalPercent", "101", false}, {"globalAmount", "0", true},
      {"globalAmount", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " <- '" + c.typed + "'");
    // A new state for each case, so that an invalid cell or a dirty mark from the one before
    // cannot carry over.
    make();
    state->adopt(record(7, Json::array({line(1, 1, 100, 2, 10)}), 5));
    const LinePtr l = state->lines().front();
    const std::string cell = c.cell;
    auto field = cell == "qty"             ? state->quantityCell(l)
                 : cell == "percent"       ? state->percentCell(l)
                 : cell == "discount"      ? state->discountCell(l)
                 : cell == "globalPercent" ? state->globalPercentCell()
                                           : state->globalAmountCell();
    // Refused text only marks the cell: the payload must be the same as before typing, and the
    // document must not become dirty.
    const Json before = state->payload();
    EXPECT_EQ(type(field, c.typed), c.valid);
    EXPECT_EQ(state->dirty(), c.valid);
    EXPECT_EQ(state->invalidCells().count(field.key), c.valid ? 0u : 1u);
    if (!c.valid) {
      EXPECT_EQ(state->payload(), before);
    }
  }
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 2)})));
  // A decimal comma is read as a point: "1,5" is stored as 1.5.
  type(state->quantityCell(state->lines().front()), "1,5");
  EXPECT_EQ(state->lines().front()->data["quantity"], 1.5);
}

TEST_F(ProformaDocument, TotalsFollowTheCellsAndNeverGoBelowZero) {
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 2), line(2, 1, 50, 1)})));
  const LinePtr first = state->lines()[0];
  ASSERT_TRUE(type(state->percentCell(first), "10"));
  // The percent is stored as an amount, 10 % of 100 * 2 = 20, and shown again as 10.00.
  EXPECT_DOUBLE_EQ(first->data["discount"].get<double>(), 20);
  EXPECT_EQ(state->percentCell(first).valueText, "10.00");
  // Subtotal 250, line discounts 20: 10 % of the rest is 23.
  ASSERT_TRUE(type(state->globalPercentCell(), "10"));
  EXPECT_DOUBLE_EQ(state->globalDiscount(), 23);
  EXPECT_DOUBLE_EQ(state->total(), 207);
  EXPECT_EQ(proforma::money(1234567.5), "1,234,567.50");
  EXPECT_EQ(proforma::money(20), "20.00");
  ASSERT_TRUE(type(state->globalAmountCell(), "5000"));
  // 230 is left after the line discounts; an amount of 5000 stops the total at 0.
  EXPECT_DOUBLE_EQ(state->total(), 0);
  // A record whose discount is below its line discounts has no global one.
  state->adopt(record(8, Json::array({line(1, 1, 100, 2, 30)}), 10));
  // A record's discount includes its line discounts, so the global part is 10 - 30, held at 0, and
  // the total is 200 - 30 = 170.
  EXPECT_DOUBLE_EQ(state->globalDiscount(), 0);
  EXPECT_DOUBLE_EQ(state->total(), 170);
}

TEST_F(ProformaDocument, TheSaveCarriesTheGlobalDiscountAloneAndTheExpectedDocumentDiscount) {
  journal();
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 2, 20)})));
  // Subtotal 200, line discounts 20: 50 % of the rest is 90.
  ASSERT_TRUE(type(state->globalPercentCell(), "50"));
  EXPECT_DOUBLE_EQ(state->globalDiscount(), 90);
  EXPECT_DOUBLE_EQ(state->total(), 90);
  EXPECT_EQ(state->globalPercentCell().valueText, "50.00");
  autosave();
  const Json request = stored()["queue"][0]["request"];
  // The request carries the global 90 alone, since the line sends its own 20; the expected
  // document discount is 20 + 90 = 110. That the total is also 90 is a coincidence of these
  // figures: 200 - 110.
  EXPECT_EQ(request["discount"], 90.0);
  EXPECT_EQ(request["offline_expected"]["discount"], 110.0);
  EXPECT_EQ(request["offline_expected"]["total"], 90.0);
  EXPECT_EQ(request["offline_expected"]["subtotal"], 200.0);
  EXPECT_EQ(request.count("_local_receipt"), 0u);
  std::vector<std::string> keys;
  for (auto it = request.begin(); it != request.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"record_id", "revision", "lines", "client_id", "currency", "discount",
                                          "discount_type", "request_key", "offline_expected"};
  // Json keeps the order of insertion, so this pins the order of the keys as well as their names.
  EXPECT_EQ(keys, order);
  EXPECT_EQ(request["lines"][0],
            (Json{{"product_id", 1}, {"line_id", 0}, {"unit_id", 1}, {"quantity", 2}, {"discount", 20}, {"discount_type", "amount"}}));
}

TEST_F(ProformaDocument, ThePriceRuleRaisesTheRateToOneInDollarsAndUsesItAsItIsOtherwise) {
  answer("sale_catalog", Json{{"products", Json::array()}, {"rate", 0.5}, {"more", false}});
  loaded();
  state->adopt(record(7, Json::array(), 0, "usd"));
  // A rate below 1 counts as 1 when the record is in dollars: 1000 / 1, not 1000 / 0.5 = 2000. A
  // unit with a dollar price of its own, 12, is taken without converting.
  EXPECT_DOUBLE_EQ(state->price(unit(1, "u", 1000, 0)), 1000);
  EXPECT_DOUBLE_EQ(state->price(unit(1, "u", 1000, 12)), 12);
  state->adopt(record(7, Json::array(), 0, "base"));
  // In the base currency the rate is not raised: 10 dollars * 0.5 = 5.
  EXPECT_DOUBLE_EQ(state->price(unit(1, "u", 0, 10)), 5);
  answer("sale_catalog", Json{{"products", Json::array()}, {"more", false}});
  loaded();
  // A catalog without a rate leaves a unit priced only in dollars at 0.
  EXPECT_DOUBLE_EQ(state->price(unit(1, "u", 0, 10)), 0);
  EXPECT_EQ(state->currencyLabel(), "HTG");
}

TEST_F(ProformaDocument, AutosaveRunsOnce450msAfterTheLastEditThroughTheJournal) {
  journal();
  answer("sale_catalog", Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100)})})}, {"more", false}});
  loaded();
  await(state->add(state->products()[0]));
  app_timer::advance(std::chrono::milliseconds(300));
  type(state->quantityCell(state->lines()[0]), "3");
  // The edit starts the 450 ms again: 449 ms later, 749 ms after the add, still no timer has run.
  EXPECT_EQ(app_timer::advance(std::chrono::milliseconds(449)), 0);
  EXPECT_TRUE(stored()["queue"].empty());
  autosave();
  const Json journalNow = stored();
  ASSERT_EQ(journalNow["queue"].size(), 1u);
  EXPECT_EQ(journalNow["queue"][0]["request"]["lines"][0]["quantity"], 3.0);
  EXPECT_FALSE(state->dirty());
  // A record that the service has not numbered yet has a negative id and a LOCAL- session, which
  // number() returns unchanged.
  EXPECT_LT(state->record()["record_id"].get<double>(), 0);
  const QString session = proforma::text(state->record()["session"]);
  EXPECT_TRUE(session.startsWith("LOCAL-")) << session.toStdString();
  EXPECT_EQ(proforma::number(state->record()["session"]), session);
  EXPECT_EQ(state->syncLabel(), "Enregistré localement · À synchroniser");
  ASSERT_EQ(state->proformaList().size(), 1u);
  EXPECT_EQ(state->proformaList()[0]["session"], state->record()["session"]);
  EXPECT_EQ(state->record()["document_type"], "proforma");
  EXPECT_EQ(state->record()["client_name"], "Client comptoir");
  EXPECT_EQ(state->record()["lines"][0]["total"], 300.0);
  // Nothing reached the service; a second save of the same record adds no row.
  EXPECT_EQ(sent("proforma_save"), 0u);
  type(state->quantityCell(state->lines()[0]), "4");
  autosave();
  EXPECT_EQ(state->proformaList().size(), 1u);
  EXPECT_EQ(stored()["queue"].size(), 2u);
}

TEST_F(ProformaDocument, AnEditDuringASaveKeepsItDirtyAndTheNextSaveHasANewKey) {
  // hold() keeps the reply back until release(), so the second edit falls inside the running save.
  service.reply("proforma_save", FakeReply::json(record(7, Json::array({line(1, 1, 100, 2)}))).hold());
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1)})));
  type(state->quantityCell(state->lines()[0]), "2");
  ASSERT_EQ(app_timer::advance(std::chrono::milliseconds(450)), 1);
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  EXPECT_TRUE(state->saving());
  type(state->quantityCell(state->lines()[0]), "5");
  service.release();
  ASSERT_TRUE(until([&] { return !state->saving(); }));
  // The reply answers quantity 2 and must not overwrite the 5 typed since; the document stays
  // dirty and a new autosave is already waiting.
  EXPECT_TRUE(state->dirty());
  EXPECT_TRUE(state->autosavePending());
  answer("proforma_save", record(7, Json::array({line(1, 1, 100, 5)})));
  autosave();
  const auto sentBodies = bodies("proforma_save");
  ASSERT_EQ(sentBodies.size(), 2u);
  EXPECT_NE(sentBodies[0]["request_key"], sentBodies[1]["request_key"]);
  EXPECT_EQ(sentBodies[1]["lines"][0]["quantity"], 5.0);
  EXPECT_FALSE(state->dirty());
}

TEST_F(ProformaDocument, RetryAfterAFailedSaveSendsTheSameKeyAndAChangeDrawsANewOne) {
  service.reply("proforma_save", FakeReply::json(Json{{"error", "Indisponible"}}, 500));
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1)})));
  type(state->quantityCell(state->lines()[0]), "2");
  autosave();
  ASSERT_TRUE(state->statusMessage());
  EXPECT_TRUE(state->dirty());
  // A failure starts no timer by itself; the next attempt comes from flush() or from a new edit.
  EXPECT_FALSE(state->autosavePending());
  EXPECT_FALSE(await(state->flush()));  // "Réessayer"
  type(state->quantityCell(state->lines()[0]), "3");
  autosave();
  const auto sentBodies = bodies("proforma_save");
  ASSERT_EQ(sentBodies.size(), 3u);
  // Unchanged content keeps its key, which marks the retry as the same save; the edit to 3 makes a
  // different one.
  EXPECT_EQ(sentBodies[0]["request_key"], sentBodies[1]["request_key"]);
  EXPECT_NE(sentBodies[1]["request_key"], sentBodies[2]["request_key"]);
  EXPECT_EQ(sentBodies[0].count("_local_receipt"), 1u);  // no journal: the gateway sends it as it is
}

TEST_F(ProformaDocument, ASignedOutSaveFailsAndIsResentWithItsKeyOnceSignedIn) {
  journal();
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1)})));
  type(state->quantityCell(state->lines()[0]), "2");
  session->setIdentity("");
  autosave();
  EXPECT_EQ(state->statusMessage().value_or(""), "Reconnectez le compte avant de conserver un proforma.");
  // The key is drawn before the save fails and is kept, so the later flush() stores the request
  // under the very same key.
  const std::string key = state->requestKey().value_or("");
  ASSERT_FALSE(key.empty());
  session->setIdentity(identity);
  EXPECT_TRUE(await(state->flush()));
  EXPECT_EQ(stored()["queue"][0]["request"]["request_key"], key);
  EXPECT_FALSE(state->statusMessage());
}

TEST_F(ProformaDocument, ANewEmptyProformaIsNeverSentAndAnEmptiedOneIsSavedWithoutLines) {
  journal();
  loaded();
  // Marks a document without lines as edited. The autosave clears the mark without queuing
  // anything, so leave() succeeds at once with nothing to store.
  state->changed();
  autosave();
  EXPECT_FALSE(state->dirty());
  EXPECT_TRUE(stored()["queue"].empty());
  EXPECT_TRUE(await(state->leave()));
  state->adopt(record(7, Json::array({line(1, 1, 100, 1)}), 5));
  // Record 7 already exists, so removing its last line is a change that has to be saved, as an
  // empty array. The global discount of 5 goes with the lines.
  state->remove(state->lines()[0]);
  EXPECT_DOUBLE_EQ(state->globalDiscount(), 0);
  autosave();
  const Json queue = stored()["queue"];
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]["request"]["lines"], Json::array());
  EXPECT_EQ(queue[0]["request"]["record_id"], 7);
}

TEST_F(ProformaDocument, CopyBackTellsTwoLinesOfOneProductAndUnitApart) {
  // Without line ids the reply's lines of that product and unit go in order.
  answer("proforma_save", record(7, Json::array({line(1, 1, 100, 1, 0, 11), line(1, 1, 100, 2, 0, 12)})));
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1), line(1, 1, 100, 2)})));
  // Marks the document dirty without touching a cell, so the save goes out with the lines as
  // adopted.
  state->changed();
  autosave();
  EXPECT_EQ(state->lines()[0]->data["line_id"], 11);
  EXPECT_EQ(state->lines()[1]->data["line_id"], 12);
  // With a line id, a line takes its own reply line, wherever it stands.
  answer("proforma_save", record(7, Json::array({line(1, 1, 100, 2, 0, 22), line(1, 1, 100, 1, 0, 21)})));
  // The line with id 21 takes its own reply line, and 22 is left for the line without an id.
  // Matching by position alone would swap the two.
  state->adopt(record(7, Json::array({line(1, 1, 100, 1, 0, 21), line(1, 1, 100, 2)})));
  state->changed();
  autosave();
  EXPECT_EQ(state->lines()[0]->data["line_id"], 21);
  EXPECT_EQ(state->lines()[1]->data["line_id"], 22);
}

TEST_F(ProformaDocument, EachLineOfOneProductAndUnitHasCellsOfItsOwn) {
  make();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1), line(1, 1, 100, 2)})));
  const auto first = state->quantityCell(state->lines()[0]);
  const auto second = state->quantityCell(state->lines()[1]);
  EXPECT_NE(first.key, second.key);
  EXPECT_NE(first.identity, second.identity);
  // Product and unit alone would give both lines the key "qty:1:1:", so something more follows
  // that prefix to tell them apart.
  EXPECT_EQ(first.key.rfind("qty:1:1:", 0), 0u);
  // An invalid cell blocks the save of the whole document, the valid 4 included, until its text is
  // corrected.
  EXPECT_FALSE(type(first, "0"));
  EXPECT_TRUE(type(second, "4"));
  // The first cell still shows invalid text: nothing may be stored.
  EXPECT_FALSE(await(state->flush()));
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::kFixCells);
  EXPECT_EQ(sent("proforma_save"), 0u);
  EXPECT_TRUE(type(state->quantityCell(state->lines()[0]), "2"));
  answer("proforma_save", record(7, Json::array({line(1, 1, 100, 2), line(1, 1, 100, 4)})));
  EXPECT_TRUE(await(state->flush()));
  EXPECT_EQ(sent("proforma_save"), 1u);
}

}  // namespace
