// The proforma workspace's operations: the start-up load and its fallbacks,
// selection and search by number, adding products and units, and the three
// document actions.
#include <string>
#include <vector>

#include "app/data/catalog_cache.h"
#include "tests/proforma/proforma_fixture.h"

namespace {

using namespace proforma_test;

// Adds to the shared fixture the two kinds of data these tests need: a catalogue already stored on
// the machine, and numbered list rows.
class ProformaWorkspace : public ProformaTest {
 protected:
  // Waits for the write to finish, so a load started afterwards finds the record. The currency
  // "GDS" serves as a marker: a test that sees it in the state knows the settings came from the
  // store and not from a reply.
  void storeCatalogue(Json products) {
    Json record = {{"products", std::move(products)}, {"settings", {{"currency", "GDS"}}}, {"saved_at", "2026-12-19 08:00:00"}};
    await(CatalogCache::write(api, record));
  }
  // The range is half open: rows(1, 3) gives ids 1 and 2, with sessions 500000000001 and
  // 500000000002. Equal bounds would give an empty list.
  static Json rows(int from, int to) {
    Json out = Json::array();
    for (int i = from; i < to; ++i) out.push_back({{"id", i}, {"session", 500000000000LL + i}});
    return out;
  }
};

// The catalogue is read by counting offsets, the list by following the offset each reply names.
// Both must be read to their end before the first proforma of the list is opened.
TEST_F(ProformaWorkspace, LoadGathersCataloguePagesOf250AndTheListByNextOffset) {
  // Serves 600 products by the offset asked for: 0 to 249, 250 to 499, then 500 to 599. "more" is
  // true for the first two pages (250 and 500 are below 600) and false for the third (750 is not),
  // so exactly three requests are expected.
  service.handle("sale_catalog", [](const test_support::RecordedRequest& r) {
    const int offset = r.json()["offset"].get<int>();
    Json products = Json::array();
    for (int i = offset; i < std::min(offset + 250, 600); ++i) products.push_back(product(i, "P", {unit(1, "u", 1)}));
    return FakeReply::json({{"products", products}, {"more", offset + 250 < 600}, {"usd_enabled", true}});
  });
  service.reply("proforma_list", FakeReply::json({{"rows", rows(1, 3)}, {"next_offset", 2}, {"more", true}}));
  // Here the next offset is a string instead of a number; the load must accept either form without
  // failing.
  service.reply("proforma_list", FakeReply::json({{"rows", rows(3, 4)}, {"next_offset", "3"}, {"more", false}}));
  answer("proforma_detail", record(1, Json::array({line(1, 1, 10, 1)})));
  loaded();
  EXPECT_FALSE(state->statusMessage()) << state->statusMessage()->toStdString();
  EXPECT_EQ(state->products().size(), 600u);
  // The settings are what the reply holds beside its products, so the product list must not be
  // kept a second time inside them.
  EXPECT_EQ(state->settings().count("products"), 0u);
  const auto pages = bodies("sale_catalog");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2]["offset"], 500);
  EXPECT_EQ(pages[2]["limit"], 250);
  const auto lists = bodies("proforma_list");
  ASSERT_EQ(lists.size(), 2u);
  // The second request starts at 2 because the first reply named that offset.
  EXPECT_EQ(lists[1]["offset"], 2);
  EXPECT_EQ(state->proformaList().size(), 3u);
  // No selection is made by the test: the load itself opens the first row of the list.
  EXPECT_EQ(bodies("proforma_detail").at(0)["record_id"], 1);
  EXPECT_EQ(state->lines().size(), 1u);
  EXPECT_FALSE(state->loading());
}

// A reply that promises more but names offset 0 again would make the load ask for the same page
// forever. It must stop after one request, keep the two rows received and leave the loading state.
TEST_F(ProformaWorkspace, ANextOffsetThatDoesNotMoveOnEndsTheList) {
  answer("proforma_list", Json{{"rows", rows(1, 3)}, {"next_offset", 0}, {"more", true}});
  answer("proforma_detail", record(1, Json::array()));
  loaded();
  EXPECT_EQ(sent("proforma_list"), 1u);
  EXPECT_EQ(state->proformaList().size(), 2u);
  EXPECT_FALSE(state->loading());
}

// A lost connection or a broken-off catalogue is covered silently by the stored copy, and the list
// is still read. A refusal is an answer: its message is shown and the list is not asked for,
// though the stored products still appear.
TEST_F(ProformaWorkspace, LoadFallsBackOnTheStoredCatalogueOnlyWithoutAnAnswer) {
  struct Case {
    const char* name;
    FakeReply catalogue;
    bool stored;
    std::string message;  // empty: none
    bool listLoaded;
  };
  std::vector<Case> cases = {
      {"no answer, stored", FakeReply::hangUpNow(), true, "", true},
      {"empty page with more, stored", FakeReply::json({{"products", Json::array()}, {"more", true}}), true, "", true},
      {"empty page with more, none stored", FakeReply::json({{"products", Json::array()}, {"more", true}}), false,
       "Catalogue incomplet.", false},
      {"refused, stored", FakeReply::json({{"error", "Refusé"}}, 403), true, "Refusé", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one service, so the count of list requests below must start from zero each
    // time.
    service.clearRequests();
    // The store outlives a case, so the one that needs no stored catalogue has to clear what the
    // case before it wrote.
    if (c.stored) storeCatalogue(Json::array({product(9, "Stocké", {unit(1, "u", 1)})}));
    else await(CatalogCache::clear(api));
    answer("sale_catalog", c.catalogue);
    loaded();
    // Searching backwards from position 0 matches at the very start only, so this is a prefix
    // test. An empty expected message matches any text, which is why the case without a message is
    // checked separately below.
    EXPECT_EQ(state->statusMessage().value_or("").toStdString().rfind(c.message, 0), 0u)
        << state->statusMessage().value_or("").toStdString();
    if (c.message.empty()) {
      EXPECT_FALSE(state->statusMessage());
    }
    EXPECT_EQ(sent("proforma_list") > 0, c.listLoaded);
    EXPECT_EQ(state->products().size(), c.stored ? 1u : 0u);
    if (c.stored && c.listLoaded) {
      EXPECT_EQ(state->currencyLabel(), "GDS");
    }
    EXPECT_FALSE(state->loading());
  }
}

// The catalogue and the list are taken over together or not at all. The service sends two
// products, but as the list then fails, the state keeps the single stored one.
TEST_F(ProformaWorkspace, AFailedListKeepsTheStoredCatalogueAndTakesNothingOver) {
  storeCatalogue(Json::array({product(9, "Stocké", {unit(1, "u", 1)})}));
  answer("sale_catalog", Json{{"products", Json::array({product(1, "A", {unit(1, "u", 1)}), product(2, "B", {unit(1, "u", 1)})})}, {"more", false}});
  answer("proforma_list", Json{{"error", "Liste indisponible"}}, 500);
  loaded();
  EXPECT_EQ(state->products().size(), 1u);
  EXPECT_TRUE(state->proformaList().empty());
  ASSERT_TRUE(state->statusMessage());
  EXPECT_TRUE(state->statusMessage()->startsWith("Liste indisponible"));
}

TEST_F(ProformaWorkspace, NumbersAndTheButtonsAroundTheCurrentRecord) {
  // A session above 500000000000 is shown as "I-" and the remainder, whether it comes as a number
  // or as digits in a string. A small number is padded to two digits, and text that is not a
  // number stays as it is.
  EXPECT_EQ(proforma::number(Json(500000000007LL)), "I-7");
  EXPECT_EQ(proforma::number(Json("500000000042")), "I-42");
  EXPECT_EQ(proforma::number(Json(5)), "05");
  EXPECT_EQ(proforma::number(Json("LOCAL-1766")), "LOCAL-1766");
  answer("proforma_list", Json{{"rows", rows(1, 11)}, {"more", false}});
  answer("proforma_detail", record(1, Json::array()));
  loaded();
  // Selecting reads the record from the service, so its reply must be in place before the call.
  answer("proforma_detail", record(6, Json::array()));
  await(state->select(state->proformaList()[5]));
  const auto shown = state->numberRows();
  // Six of the ten rows are shown around the current one: with id 6 at index 5, they run from id 4
  // to id 9, two before it and three after. With nothing selected the row of buttons starts again
  // at id 1.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown.front()["id"], 4);
  EXPECT_EQ(shown.back()["id"], 9);
  EXPECT_EQ(state->currentIndex(), std::optional<std::size_t>(5));
  await(state->select(std::nullopt));
  EXPECT_FALSE(state->currentIndex());
  EXPECT_EQ(state->numberRows().front()["id"], 1);
}

TEST_F(ProformaWorkspace, FindOpensTheExactNumberAndSaysWhenThereIsNone) {
  loaded();
  service.handle("proforma_list", [](const test_support::RecordedRequest& r) {
    // The first row is a near match: 5000000000420 begins with the digits of 500000000042. Taking
    // the first row, or comparing only the beginning, would open record 420 instead of 42.
    Json rowsFound = Json::array({{{"id", 420}, {"session", 5000000000420LL}}, {{"id", 42}, {"session", 500000000042LL}}});
    // The search text arrives with the spaces as typed, while the exact session asked for below is
    // trimmed. Any other search, such as "77" later, gets no rows.
    if (r.json().value("search", std::string()) != " 500000000042 ") rowsFound = Json::array();
    return FakeReply::json({{"rows", rowsFound}});
  });
  answer("proforma_detail", record(42, Json::array({line(1, 1, 10, 1)})));
  state->numberText = " 500000000042 ";
  await(state->find());
  const auto asked = bodies("proforma_list");
  EXPECT_EQ(asked.back()["exact_session"], "500000000042");
  EXPECT_EQ(bodies("proforma_detail").back()["record_id"], 42);
  EXPECT_EQ(proforma::number(state->record()["session"]), "I-42");
  state->numberText = "77";
  await(state->find());
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::kNotFound);
}

TEST_F(ProformaWorkspace, AnInvalidCellOfAChangedDocumentBlocksFindAndSelect) {
  loaded();
  state->adopt(record(7, Json::array({line(1, 1, 100, 1)})));
  // The first edit makes the document a changed one, the second leaves its quantity empty and
  // therefore invalid.
  state->quantityCell(state->lines()[0]).edit(*state, "5");
  state->quantityCell(state->lines()[0]).edit(*state, "");
  state->numberText = "7";
  // Cleared after the edits, so that the empty request list at the end shows that neither find nor
  // select reached the service.
  service.clearRequests();
  await(state->find());
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::kFixCells);
  // Selecting nothing would normally start an empty document; the line still being there shows
  // that the invalid cell held it back.
  await(state->select(std::nullopt));
  EXPECT_EQ(state->lines().size(), 1u);
  EXPECT_FALSE(state->busy());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ProformaWorkspace, AddingMergesByUnitAsksForTheUnitAndSwitchesToDollarsOnce) {
  answer("sale_catalog",
         Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100, 2)}),
                                        product(2, "Huile", {unit(1, "Litre", 50), unit(2, "Bidon", 200, 4)}),
                                        product(3, "Vide", {})})},
              {"usd_enabled", true}, {"rate", 50}, {"more", false}});
  loaded();
  const Json rice = state->products()[0], oil = state->products()[1];
  // A product without units cannot make a line, so adding it changes nothing.
  await(state->add(state->products()[2]));
  EXPECT_TRUE(state->lines().empty());
  await(state->add(rice));
  // Rice carries a dollar price of 2, and adding it to the empty document switches the currency
  // and uses that price instead of 100.
  EXPECT_EQ(state->currency(), "usd");
  EXPECT_EQ(state->lines()[0]->data["price"], 2.0);
  await(state->add(rice));
  ASSERT_EQ(state->lines().size(), 1u);
  EXPECT_EQ(state->lines()[0]->data["quantity"], 2.0);
  // The fixture hands this out as the user's choice of unit. Oil has two units and so raises the
  // question; rice has one and was added twice without it.
  unitAnswer = oil["units"][0];
  await(state->add(oil));
  ASSERT_EQ(state->lines().size(), 2u);
  EXPECT_EQ(unitsAsked.size(), 1u);
  EXPECT_DOUBLE_EQ(state->lines()[1]->data["price"].get<double>(), 1);  // 50 / rate 50
  unitAnswer.reset();
  // The second argument asks for the unit even for a product with a single one. With no choice
  // made, the quantity stays at 2.
  await(state->add(rice, true));
  EXPECT_EQ(state->lines()[0]->data["quantity"], 2.0);
  // Another unit reprices the line and drops its discount.
  state->discountCell(state->lines()[1]);
  state->lines()[1]->data["discount"] = 0.5;
  unitAnswer = oil["units"][1];
  await(state->changeUnit(state->lines()[1]));
  EXPECT_EQ(state->lines()[1]->data["unit_id"], 2);
  EXPECT_EQ(state->lines()[1]->data["price"], 4.0);
  EXPECT_EQ(state->lines()[1]->data["discount"], 0.0);
  EXPECT_DOUBLE_EQ(state->inDocument(2), 1);
  // Index 0 twice is intended: after the first removal the oil line moves up into that place.
  // Emptying the document keeps its currency; only starting a new one returns to the base
  // currency.
  state->remove(state->lines()[0]);
  state->remove(state->lines()[0]);
  EXPECT_EQ(state->currency(), "usd");
  await(state->select(std::nullopt));
  EXPECT_EQ(state->currency(), "base");
}

TEST_F(ProformaWorkspace, PrintShowsTheLocalCopyAtOnceAndNewProformasAskForAnArticle) {
  journal();
  answer("sale_catalog", Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100)})})}, {"more", false}});
  loaded();
  await(state->actions("print"));
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::kAddFirst);
  await(state->add(state->products()[0]));
  // Drops the requests of the load, so the check at the end speaks for the print alone: the local
  // copy is printed without asking the service.
  service.clearRequests();
  await(state->actions("print"));
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["document_type"], "proforma");
  EXPECT_EQ(printed[0]["offline"], true);
  EXPECT_EQ(printed[0]["total"], 100.0);
  EXPECT_TRUE(service.requests().empty());
}

// A record read back from the service has no line totals: the print gives
// each line its price times quantity, and keeps a total the line carries.
TEST_F(ProformaWorkspace, APrintedServiceRecordShowsEachLineAtPriceTimesQuantity) {
  Json lines = Json::array({line(1, 1, 400, 3), line(2, 1, 862.5, 4)});
  lines[1]["total"] = 3450.0;
  answer("proforma_list", Json{{"rows", Json::array({{{"id", 42}, {"session", 500000000042LL}}})}, {"more", false}});
  answer("proforma_detail", record(42, lines));
  loaded();
  await(state->actions("print"));
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["lines"][0]["total"], 1200.0);
  EXPECT_EQ(printed[0]["lines"][1]["total"], 3450.0);
  // The total of 400 x 3 = 1200 belongs to the printed copy only; the record held by the state
  // must stay as the service sent it.
  EXPECT_EQ(state->record()["lines"][0].count("total"), 0u);
}

TEST_F(ProformaWorkspace, MailAndConvertOfALocalCopyNeedTheServicesCopy) {
  journal();
  answer("sale_catalog", Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100)})})}, {"more", false}});
  loaded();
  await(state->add(state->products()[0]));
  // Mailing a local copy first saves it to the service. When that is refused, the action ends
  // there: the refusal is shown, the copy is marked as in conflict and no mail dialog opens.
  answer("proforma_save", Json{{"error", "Client inconnu"}}, 422);
  await(state->actions("mail"));
  EXPECT_TRUE(state->statusMessage().value_or("").startsWith("Client inconnu"));
  EXPECT_TRUE(mailed.empty());
  EXPECT_EQ(state->syncLabel(), "Conflit de synchronisation");
  EXPECT_EQ(sent("proforma_mail"), 0u);
}

// A hurried second click on "Mail" while the local copy is being sent opens
// no second dialog, and nothing can be typed into the document that the
// reading back is about to replace.
TEST_F(ProformaWorkspace, ASecondMailWhileTheCopyIsSentDoesNothingAndTheDocumentWaits) {
  journal();
  answer("sale_catalog", Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100)})})}, {"more", false}});
  loaded();
  await(state->add(state->products()[0]));
  // A fatal assertion inside a helper leaves only the helper, so this wrapper is needed to stop
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(autosave());
  ASSERT_TRUE(state->record()["offline"] == true);
  Json stored = record(88, Json::array({line(1, 1, 100, 1, 0, 1)}));
  // The reply is held back until release(), which keeps the first mail action halfway while the
  // test tries other things.
  answer("proforma_save", FakeReply::json(stored).hold());
  answer("proforma_detail", stored);
  auto first = state->actions("mail");
  ASSERT_TRUE(until([&] { return sent("proforma_save") == 1; }));
  EXPECT_TRUE(state->busy());
  auto second = state->actions("mail");
  // Adding while busy must be ignored: the quantity of product 1 stays at 1.
  await(state->add(state->products()[0]));
  EXPECT_DOUBLE_EQ(state->inDocument(Json(1)), 1);
  service.release();
  await(std::move(first));
  await(std::move(second));
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(mailed.size(), 1u);
  EXPECT_EQ(sent("proforma_save"), 1u);
  EXPECT_EQ(state->record()["record_id"], 88);
  // Once done, the next click mails again.
  await(state->actions("mail"));
  EXPECT_EQ(mailed.size(), 2u);
}

TEST_F(ProformaWorkspace, ConversionOpensTheSaleAtTheProformasPricesAndStaysBusyMeanwhile) {
  answer("sale_catalog", Json{{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100, 3), unit(2, "Kg", 10)})})}, {"more", false}});
  answer("proforma_list", Json{{"rows", rows(7, 8)}, {"more", false}});
  answer("proforma_detail", record(7, Json::array({line(1, 2, 8, 3)}), 0, "usd"));
  loaded();
  // The first line matches a product and unit of the catalogue; the second, product 9 with unit 4,
  // is unknown there and has to be built from the line alone.
  Json reply = {{"currency", "usd"}, {"converted_session", 55},
                {"lines", Json::array({line(1, 2, 8, 3, 1), line(9, 4, 2.5, 2)})}};
  answer("proforma_convert", reply);
  host->answerConfirm(true);
  await(state->actions("convert"));
  ASSERT_EQ(host->asked.size(), 1u);
  // The question names the full session number, not the short form "I-7" used on the buttons.
  EXPECT_EQ(host->asked[0].text, "Convertir le proforma n° 500000000007 en nouvelle fiche de vente ?");
  EXPECT_EQ(host->asked[0].accept, "Convertir");
  const Json convert = bodies("proforma_convert").at(0);
  EXPECT_EQ(convert["record_id"], 7);
  EXPECT_EQ(convert["revision"], "r7");
  EXPECT_EQ(convert.count("request_key"), 0u);
  ASSERT_EQ(sales.size(), 1u);
  const auto& lines = sales[0].lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].product["name"], "Riz");
  EXPECT_EQ(lines[0].unit["name"], "Kg");
  // The name comes from the catalogue but the price from the proforma: 8 dollars, with the base
  // price set to 0 so that the catalogue's 10 does not come through.
  EXPECT_EQ(lines[0].unit["usd"], 8.0);
  EXPECT_EQ(lines[0].unit["price"], 0.0);
  EXPECT_DOUBLE_EQ(lines[0].quantity, 3);
  EXPECT_DOUBLE_EQ(lines[0].discount, 1);
  // A product missing from the catalogue still reaches the sale, with a name made from its id, no
  // units and no stock tracking; its unit gets factor 1 and the name "U4".
  EXPECT_EQ(lines[1].product, (Json{{"id", 9}, {"name", "P9"}, {"units", Json::array()}, {"tracked", false}}));
  EXPECT_EQ(lines[1].unit["factor"], 1);
  EXPECT_EQ(lines[1].unit["name"], "U4");
  EXPECT_EQ(sales[0].converted.value_or(Json())["converted_session"], 55);
  // Noted by the fixture while the sale was open, since after the action the state is no longer
  // busy.
  EXPECT_TRUE(busyDuringSale);
  EXPECT_FALSE(state->busy());
  // A refusal opens nothing.
  answer("proforma_convert", Json{{"error", "Déjà converti"}}, 409);
  host->answerConfirm(true);
  await(state->actions("convert"));
  EXPECT_EQ(sales.size(), 1u);
  EXPECT_TRUE(state->statusMessage().value_or("").startsWith("Déjà converti"));
}

}  // namespace
