// The sale state: adding products, the filter modes, the pending-sale read,
// the register callback and the leave question.
#include <gtest/gtest.h>

#include "app/data/pending_sale.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/windows_closure_guard.h"
#include "tests/sale/sale_fixture.h"
#include "tests/support/recording_screen_host.h"

using namespace sale_test;

namespace {

// Drives the sale state without its widgets: products go in through add, searches through load,
// and stored sales through restore and resume. The fixture replaces the dialogs with small
// coroutines and the screen host with a recorder, so each test decides the answers and then reads
// the lines, messages and questions that result. Order matters in most tests, since a state
// refuses products while it is restoring, paying, showing a receipt or holding a pending sale.
// Filter results are positions in the product list, which the tests turn back into product ids
// before comparing.
class SaleState : public SaleTest {
 protected:
  // Gives a state that accepts products at once. The unit sheet is replaced by a coroutine that
  // counts its openings in sheets and answers with whatever sheetAnswer holds at that moment, so a
  // test must set the answer before calling add.
  std::unique_ptr<SalePageState> ready(Json settings = Json::object()) {
    auto s = std::make_unique<SalePageState>(SaleArgs{api});
    s->host = host;
    s->dialogs.unitSheet = [this](Json, std::string, double, QString) -> QCoro::Task<std::optional<Json>> {
      sheets += 1;
      std::optional<Json> answer = sheetAnswer;  // a copy: co_return moves its operand
      co_return answer;
    };
    s->settings = settings;
    // No restore has run here; if this flag stayed true, add would refuse every product.
    s->restoring = false;
    return s;
  }
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  // Bound to the host's own list, so host has to be declared first: members are initialised in
  // declaration order.
  std::vector<std::string>& messages = host->said;
  int sheets = 0;
  // Empty means that the sheet was closed without choosing a unit.
  std::optional<Json> sheetAnswer;
};

TEST_F(SaleState, AddMergesOpensTheSheetAndRefuses) {
  auto s = ready();
  const Json single = product(1, "Riz", Json::array({unit(10, 100)}));
  const Json pack = unit(21, 1200, 0, 12, "Caisse");
  const Json twice = product(2, "Savon", Json::array({unit(20, 100), pack}));
  const Json none = product(3, "Vide", Json::array());

  await(s->add(single));
  // The same product and unit raise the quantity from 1 to 2 instead of adding a line, and a
  // single unit opens no sheet.
  await(s->add(single));
  ASSERT_EQ(s->lines.size(), 1u);
  EXPECT_EQ(s->lines[0].quantity, 2);
  EXPECT_EQ(sheets, 0);

  sheetAnswer = pack;
  // With two units the sheet asks on each add. Both answers are unit 21, so they merge into one
  // line of quantity 2 after two sheets.
  await(s->add(twice));
  await(s->add(twice));
  ASSERT_EQ(s->lines.size(), 2u);
  EXPECT_EQ(s->lines[1].unit["id"], 21);
  EXPECT_EQ(s->lines[1].quantity, 2);
  EXPECT_EQ(sheets, 2);

  // A unit cell asks even for a single unit; an empty list opens an empty
  // sheet whose closing adds nothing.
  sheetAnswer = std::nullopt;
  await(s->add(single, true));
  await(s->add(none));
  // Two sheets for the product with two units, one for the forced question and one for the empty
  // unit list.
  EXPECT_EQ(sheets, 4);
  EXPECT_EQ(s->lines.size(), 2u);
  EXPECT_EQ(s->lines[0].quantity, 2);

  // A payment in progress refuses silently, unlike the three refusals that follow, which each say
  // why.
  s->paying = true;
  await(s->add(single));
  EXPECT_EQ(s->lines[0].quantity, 2);
  EXPECT_TRUE(messages.empty());
  s->paying = false;

  s->receipt = Json{{"session", 4}};
  await(s->add(single));
  s->receipt.reset();
  s->restoring = true;
  await(s->add(single));
  s->restoring = false;
  s->pendingSale = Json{{"request_key", "sale:1:2"}};
  await(s->add(single));
  // One message each for the receipt, the unfinished restore and the pending sale, in that order;
  // the last two share their wording.
  EXPECT_EQ(messages, (std::vector<std::string>{"Cliquez sur Nouvelle fiche pour ajouter des produits.",
                                                "Vérifiez d’abord la vente en attente.",
                                                "Vérifiez d’abord la vente en attente."}));
  EXPECT_EQ(s->lines[0].quantity, 2);
}

TEST_F(SaleState, ADollarBasketFlipsToBaseAndConvertsItsRebates) {
  auto s = ready({{"usd_enabled", true}, {"rate", "130"}});
  await(s->add(product(1, "Huile", Json::array({unit(10, 0, 4)}))));
  s->lines[0].discount = 2;
  EXPECT_EQ(s->currency(), "usd");
  EXPECT_EQ(s->label(), "USD");
  // This product has no dollar price, so the whole basket moves to local currency. The rebate
  // already given moves with it: 2 dollars at 130 become 260.
  await(s->add(product(2, "Pain", Json::array({unit(20, 50, 0)}))));
  EXPECT_EQ(s->currency(), "base");
  EXPECT_EQ(s->lines[0].discount, 260);
  EXPECT_EQ(s->label(), "HTG");
}

TEST_F(SaleState, ConvertedCurrencyAndRate) {
  SaleArgs a{api};
  a.converted = Json{{"converted_session", 12}, {"currency", "usd"}};
  SalePageState s(a);
  // The currency comes from the converted sale here, although no settings enable dollars.
  EXPECT_EQ(s.currency(), "usd");
  for (Json rate : {Json(), Json(0), Json(-1), Json("abc")}) {
    s.settings = Json::object();
    // A null in the list stands for a missing key. Missing, zero, negative and unreadable rates
    // all fall back to 1.
    if (!rate.is_null()) s.settings["rate"] = rate;
    EXPECT_EQ(s.rate(), 1);
  }
  // Only a blank is left once the markup is taken away, so the label falls back to its default.
  s.settings = {{"currency", "<b> </b>"}};
  a.converted.reset();
  SalePageState plain(a);
  plain.settings = s.settings;
  EXPECT_EQ(plain.label(), "GDES");
}

TEST_F(SaleState, FilterModes) {
  auto s = ready();
  s->setAvailable(Json::array({product(1, "Riz blanc", Json::array(), {{"code", "A-100"}, {"category", "Épicerie"}}),
                              product(2, "Savon", Json::array(), {{"code", "B-200"}, {"category", "Hygiène"}}),
                              product(3, "Riz rouge", Json::array(), {{"code", "A-300"}, {"category", "Épicerie"}})}));
  // The state's filtered list is read through filteredAt, which gives the product behind each
  // position.
  auto ids = [&]() {
    std::vector<int> out;
    for (std::size_t i = 0; i < s->filtered.size(); ++i) out.push_back(s->filteredAt(i)["id"].get<int>());
    return out;
  };
  s->search = "riz";
  // Changing a search field does nothing by itself here; load() has to follow before filtered is
  // read.
  s->load();
  EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
  // Matches without the accent, and only through the category: once categories are switched off
  // the same word finds nothing.
  s->search = "epicerie";
  s->load();
  EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
  s->searchCategories = false;
  s->load();
  EXPECT_TRUE(ids().empty());
  // A search of blanks counts as no search, in scanner mode too.
  s->search = "  ";
  s->searchMode = "scanner";
  s->load();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
  // Scanner mode looks in the code, ignoring case, so only A-300 matches.
  s->search = "a-3";
  s->load();
  EXPECT_EQ(ids(), (std::vector<int>{3}));
  s->searchMode = "advanced";
  s->searchCategories = true;
  s->search = "";
  // The advanced filters must all match: "epi" leaves products 1 and 3, then "blanc" leaves 1.
  s->categoryFilter = "epi";
  s->nameFilter = "blanc";
  s->load();
  EXPECT_EQ(ids(), (std::vector<int>{1}));
}

// The index keeps every product's texts in one block: a word must still be
// found in its own product's fields only, as a check of each field finds it.
TEST_F(SaleState, FilterFindsWhatEachProductsOwnFieldsHold) {
  // The same word sits in a name, a category and a code of different products. Product 4 adds
  // accents, repeated spaces, a line break and a null code, and product 5 has no category at all.
  const Json products = Json::array({
      product(1, "Savon noir", Json::array(), {{"code", "S-1"}, {"category", "Hygiène"}}),
      product(2, "Riz", Json::array(), {{"code", "R-2"}, {"category", "Savons"}}),
      product(3, "Eau", Json::array(), {{"code", "savon-3"}, {"category", ""}}),
      product(4, "  Crème   Brûlée ", Json::array(), {{"code", nullptr}, {"category", "Frais\nRayon"}}),
      product(5, "Sel", Json::array(), {{"code", "X"}}),
      product(6, "riz savon", Json::array(), {{"code", "Z"}, {"category", "Riz"}}),
  });
  struct Case {
    std::string mode;
    bool categories;
    QString search, name, code, category;
    std::vector<int> ids;
  };
  // For "savon" with categories, product 1 matches by name, 2 by category, 3 by code and 6 by
  // name; without categories only 2 drops out. "noirs" would appear if the name "Savon noir" ran
  // straight on into the code "S-1".
  const std::vector<Case> cases = {
      {"simple", true, "savon", "", "", "", {1, 2, 3, 6}},
      // In the category of one product and the name of the next.
      {"simple", false, "savon", "", "", "", {1, 3, 6}},
      {"simple", false, "savons", "", "", "", {}},
      {"simple", true, "riz savon", "", "", "", {2, 6}},
      {"simple", false, "savon riz", "", "", "", {6}},
      {"simple", true, "CREME brulee", "", "", "", {4}},
      {"simple", true, "rayon", "", "", "", {4}},
      {"simple", true, "frais rayon", "", "", "", {4}},
      // No word runs from one field or product into the next.
      {"simple", true, "noirs", "", "", "", {}},
      {"simple", true, "hygiene", "", "", "", {1}},
      {"simple", true, "   ", "", "", "", {1, 2, 3, 4, 5, 6}},
      {"simple", true, "x", "", "", "", {5}},
      {"scanner", true, "SAVON", "", "", "", {3}},
      {"scanner", true, "-", "", "", "", {1, 2, 3}},
      {"scanner", true, "", "", "", "", {1, 2, 3, 4, 5, 6}},
      {"advanced", true, "", "riz", "", "riz", {6}},
      {"advanced", true, "", "", "", "savon", {2}},
      {"advanced", true, "savon", "", "-", "", {1, 2, 3}},
      {"advanced", false, "", "", "", "", {1, 2, 3, 4, 5, 6}},
  };
  const sale_page::CatalogIndex index(products);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.search.toStdString() + (c.categories ? " with categories" : ""));
    std::vector<int> ids;
    // The filter returns positions in products, not ids.
    for (std::size_t at : index.filter(c.mode, c.categories, c.search, c.name, c.code, c.category))
      ids.push_back(products[at]["id"].get<int>());
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(SaleState, RestoreFailureKeepsAddingRefused) {
  // Built without ready(), because the restoring flag that restore() leaves behind is what is
  // being tested.
  SalePageState s{SaleArgs{api}};
  auto recording = std::make_shared<test_support::RecordingScreenHost>();
  s.host = recording;
  std::vector<std::string>& shown = recording->said;
  await(local_store::write(PendingSale::key(api), "not json", local_store::Store::PendingSale));
  await(s.restore());
  test_support::spin(std::chrono::milliseconds(20));
  // An unreadable record may still be an unsettled sale, so the state stays in restoring and add
  // keeps refusing.
  EXPECT_TRUE(s.restoring);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Impossible de lire la vente en attente : ", 0), 0u);
  await(s.add(product(1, "Riz", Json::array({unit(1, 5)}))));
  EXPECT_EQ(shown.back(), "Vérifiez d’abord la vente en attente.");

  // Replacing the record with a readable one lets a second restore finish and hold the sale as
  // pending.
  await(PendingSale::write(PendingSale::key(api), Json{{"request_key", "sale:1:1"}}));
  await(s.restore());
  EXPECT_FALSE(s.restoring);
  EXPECT_EQ(s.pendingSale->at("request_key"), "sale:1:1");
}

TEST_F(SaleState, RegisterOpenedKeepsTheBasketAndLeavingAsks) {
  auto s = ready();
  await(s->add(product(1, "Riz", Json::array({unit(1, 5)}))));
  s->receipt = Json{{"session", 1}};
  // Opening the register drops the receipt and moves generation from 0 to 1, but the basket line
  // stays.
  s->desktopRegisterOpened();
  EXPECT_FALSE(s->receipt);
  EXPECT_EQ(s->generation, 1);
  EXPECT_EQ(s->lines.size(), 1u);

  // Asked through the host; an empty basket leaves without a question (the
  // recording host fails on a question it has no answer for).
  host->answerConfirm(false);
  // Staying keeps the line; the accepted question below empties the basket.
  EXPECT_FALSE(await(s->requestLeave()));
  EXPECT_EQ(s->lines.size(), 1u);
  host->answerConfirm(true);
  EXPECT_TRUE(await(s->requestLeave()));
  EXPECT_TRUE(s->lines.empty());
  const std::size_t asked = host->asked.size();
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(host->asked[0].title.toStdString(), "Quitter cette vente ?");
  EXPECT_EQ(host->asked[0].text.toStdString(), "Le panier en cours sera perdu.");
  EXPECT_EQ(host->asked[0].cancel.toStdString(), "Rester");
  EXPECT_EQ(host->asked[0].accept.toStdString(), "Quitter");
  // The basket is now empty, so leaving succeeds and the number of questions stays at 2.
  EXPECT_TRUE(await(s->requestLeave()));
  EXPECT_EQ(host->asked.size(), 2u);
}

}  // namespace

namespace {

TEST_F(SaleState, ResumeSettlesThePendingSaleAndReadsItAgain) {
  Json record = {{"request_key", "sale:7:8"}, {"request", {{"cash", 10.0}}}, {"quote", {{"total", 10.0}}}, {"payload", Json::object()}};
  await(PendingSale::write(PendingSale::key(api), record));
  auto s = ready({{"credit_allowed", true}});
  await(s->restore());
  ASSERT_TRUE(s->pendingSale);
  // A line left in the basket, to show that settling the pending sale empties it.
  s->lines.push_back(line(unit(1, 5)));
  std::optional<CheckoutArgs> opened;
  s->dialogs.checkoutPage = [&](CheckoutArgs a) -> QCoro::Task<std::optional<Json>> {
    opened = a;
    // The stored record must be gone before the receipt is returned: resume reads the store again,
    // and a record still there would remain pending.
    await(PendingSale::clear(PendingSale::key(api)));
    co_return Json{{"session", 9}};
  };
  Json shown;
  s->dialogs.receiptPage = [&](Json r) -> QCoro::Task<void> {
    shown = r;
    co_return;
  };
  // The catalogue fails on purpose: the receipt must still be shown and the basket emptied.
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Internet indisponible.", 0); };
  await(s->resume());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->creditAllowed);
  EXPECT_EQ(opened->pending->at("request_key"), "sale:7:8");
  // The pending sale is put before the cashier, not sent again by itself.
  EXPECT_FALSE(opened->autoSubmit);
  EXPECT_EQ(shown["session"], 9);
  EXPECT_TRUE(s->lines.empty());
  EXPECT_FALSE(s->pendingSale);
  // Lets work still queued run while the state and the locals captured by the dialogs exist.
  test_support::spin(std::chrono::milliseconds(50));
}

}  // namespace
