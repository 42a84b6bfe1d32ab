// Product and cash losses and surplus: the payloads each change sends, the
// forms that drafts and cash rows fill, the cash checks in their order, and
// the questions of the row buttons.
#include <gtest/gtest.h>

#include "tests/stock_tools/stock_tools_fixture.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::until;

// The default answers are an empty list, a successful save and a mixed unit list. A test that
// needs other rows calls answer() before it builds its Page, since the page loads its list on
// opening.
class Losses : public test_support::SignedInCompany {
 protected:
  Losses() {
    answer("tools_list", listReply({}));
    answer("tools_save", Json{{"saved", true}});
    answer("tools_lookup", Json{{"rows", units()}});
  }
  // Covers the shapes a unit may have: a numeric or text id, and a label under "name", "label" or
  // "unite". The ids 0 and "x" are there to be dropped.
  static Json units() {
    return Json::array({{{"id", 4}, {"name", "Sac"}}, {{"id", "7"}, {"label", "Carton"}}, {{"id", 0}, {"name", "Aucune"}},
                        {{"id", "x"}, {"name", "Illisible"}}, {{"id", 9}, {"unite", "Boîte"}}});
  }
  // The product view with "Riz" chosen through the picker.
  std::unique_ptr<Page> withProduct() {
    auto page = std::make_unique<Page>(api, "loss");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(page->settled());
    // The hook stands in for the picker dialog and stays set on the page, so a later
    // selectProduct() in the same test gets this product again unless the hook is replaced.
    page->state->hooks.lookup = [](BusinessApi, QString kind, QString entity) -> QCoro::Task<std::optional<Json>> {
      EXPECT_EQ(kind, "loss");
      EXPECT_EQ(entity, "product");
      co_return Json{{"id", 31}, {"name", "Riz"}, {"code", "R5"}};
    };
    await(page->state->selectProduct());
    return page;
  }
  // Needs at least one save to have been sent: back() on an empty list is undefined.
  Json lastSave() const { return body(service.requestsFor("tools_save").back()); }
  // Drops the request key so that the rest can be compared as exact text. The comparison includes
  // key order and number form, so 0 and 0.0 differ.
  Json lastSavePayload() const {
    Json b = lastSave();
    b.erase("request_key");
    return b;
  }
};

TEST_F(Losses, ChoosingAProductLoadsItsUnitsAndOpensTheEntryLine) {
  auto page = withProduct();
  EXPECT_EQ(body(service.requestsFor("tools_lookup").back()).dump(), R"({"kind":"loss","entity":"unit","product_id":31})");
  ASSERT_TRUE(page->state->product());
  EXPECT_EQ((*page->state->product())["name"], "Riz");
  EXPECT_EQ(page->state->quantityField(), "1");
  EXPECT_EQ(page->state->direction(), "loss");
  // 0 stands for no unit chosen; loading the units does not preselect one.
  EXPECT_EQ(page->state->unitId(), 0);
  std::vector<std::pair<std::int64_t, QString>> choices;
  for (const auto& u : windows_stock_tools::unitChoices(page->state->units())) choices.emplace_back(u.id, u.label);
  const std::vector<std::pair<std::int64_t, QString>> expected = {{4, "Sac"}, {7, "Carton"}, {9, "Boîte"}};
  EXPECT_EQ(choices, expected) << "ids 0 and unreadable ids are left out";

  // A failed unit list keeps the product as it was.
  answer("tools_lookup", Json{{"error", "Unités indisponibles."}}, 500);
  page->state->hooks.lookup = [](BusinessApi, QString, QString) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"id", 40}, {"name", "Huile"}};
  };
  // The picker returns product 40, but its units fail to load, so product 31 must remain: the
  // choice takes hold only once the units have arrived.
  await(page->state->selectProduct());
  EXPECT_EQ(page->firstLine(), "Unités indisponibles.");
  EXPECT_EQ((*page->state->product())["id"], 31);
  // A closed picker does nothing.
  page->state->hooks.lookup = [](BusinessApi, QString, QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
  const std::size_t asked = sent("tools_lookup");
  await(page->state->selectProduct());
  EXPECT_EQ(sent("tools_lookup"), asked);
}

TEST_F(Losses, ADraftSendsTheEntryLineAsTyped) {
  struct Case {
    const char* quantity;
    std::int64_t unit;
    const char* expected;
  };
  // Drafts go out without a check on the quantity: empty and "abc" both become 0.0, "2,5" is read
  // with a decimal comma as 2.5, and -3 keeps its sign. The cash form refuses such negative
  // amounts.
  const std::vector<Case> cases = {
      {"", 0, R"({"kind":"loss","operation":"draft","product_id":31,"unit_id":0,"quantity":0.0,"direction":"loss","note":"n"})"},
      {"2,5", 4, R"({"kind":"loss","operation":"draft","product_id":31,"unit_id":4,"quantity":2.5,"direction":"loss","note":"n"})"},
      {"-3", 7, R"({"kind":"loss","operation":"draft","product_id":31,"unit_id":7,"quantity":-3.0,"direction":"loss","note":"n"})"},
      {"abc", 0, R"({"kind":"loss","operation":"draft","product_id":31,"unit_id":0,"quantity":0.0,"direction":"loss","note":"n"})"},
  };
  for (const Case& c : cases) {
    // A fresh page for each case, since a successful save closes the entry line and drops the
    // product.
    auto page = withProduct();
    page->state->setQuantity(c.quantity);
    page->state->setUnitId(c.unit);
    page->state->setNote("n");
    EXPECT_TRUE(await(page->state->lossSave("draft")));
    EXPECT_EQ(lastSavePayload().dump(), c.expected) << c.quantity;
    // rfind() with position 0 matches only at the start, so this tests the prefix "tool:" and
    // leaves the rest of the key open.
    EXPECT_EQ(lastSave().value("request_key", "").rfind("tool:", 0), 0u);
    // Taken: the entry line closes and the form empties.
    EXPECT_FALSE(page->state->product());
    EXPECT_EQ(page->state->noteField(), "");
    EXPECT_FALSE(page->state->direction());
  }
}

TEST_F(Losses, TheRowButtonsAskFirstAndCarryTheRowWithTheEntryLine) {
  auto page = withProduct();
  page->state->setQuantity("5");
  page->state->setDirection(QString("surplus"));
  page->state->setNote("typed for Riz");
  const Json row = lossRow(8, Json::object());
  // A null "raison" checks that a row without a note gives an empty text, not null.
  const Json bare = lossRow(9, Json{{"raison", nullptr}});

  // "Annuler" sends nothing and leaves the note typed for the new draft.
  page->host->answerConfirm(false);
  EXPECT_FALSE(await(page->state->lossAction("confirm", row)));
  EXPECT_EQ(sent("tools_save"), 0u);
  EXPECT_EQ(page->state->noteField(), "typed for Riz");
  ASSERT_EQ(page->host->asked.size(), 1u);
  EXPECT_EQ(page->host->asked[0].title, "Enregistrer ce mouvement de stock ?");
  EXPECT_EQ(page->host->asked[0].accept, "Confirmer");
  EXPECT_EQ(page->host->asked[0].cancel, "Annuler");

  struct Case {
    const char* operation;
    Json row;
    const char* question;
    const char* note;
  };
  // The note's source depends on the operation. "confirm" sends the row's own note, "casse", or ""
  // when it is null, while "reopen" and "delete" send what is typed in the entry line.
  const std::vector<Case> cases = {
      {"confirm", row, "Enregistrer ce mouvement de stock ?", "casse"},
      {"confirm", bare, "Enregistrer ce mouvement de stock ?", ""},
      {"reopen", row, "Rétablir le stock et reprendre ce mouvement ?", "typed for Riz"},
      {"delete", row, "Supprimer ce brouillon ?", "typed for Riz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    page = withProduct();
    page->state->setQuantity("5");
    page->state->setDirection(QString("surplus"));
    page->state->setNote("typed for Riz");
    page->host->answerConfirm(true);
    EXPECT_TRUE(await(page->state->lossAction(c.operation, c.row)));
    EXPECT_EQ(page->host->asked.back().title, QString::fromUtf8(c.question));
    // Only the record id and revision identify the row; product, quantity and direction come from
    // the entry line. unit_id is 0 because no unit was picked. The keys are listed in payload
    // order, since the comparison is on the dumped text.
    Json expected = {{"kind", "loss"},   {"operation", c.operation}, {"record_id", c.row["id"]},
                     {"revision", 3},    {"product_id", 31},         {"unit_id", 0},
                     {"quantity", 5.0},  {"direction", "surplus"},   {"note", c.note}};
    EXPECT_EQ(lastSavePayload().dump(), expected.dump());
  }
}

TEST_F(Losses, EditingADraftFillsTheFormFromItsValues) {
  // The sign of the stored quantity carries the direction: -3 becomes a quantity of 3.0 with
  // "surplus". The unit "4.9" is text and is cut to 4, not rounded to 5.
  answer("tools_list", listReply({lossRow(8, Json{{"qtmesure", -3}, {"quantite", -3}, {"mesure", "4.9"}})}));
  Page page(api, "loss");
  ASSERT_TRUE(page.settled());
  // Copied, because the row is still used after calls that may change the page's list.
  const Json row = page.state->rows()[0];
  await(page.state->editLoss(row));
  EXPECT_EQ(body(service.requestsFor("tools_lookup").back()).dump(), R"({"kind":"loss","entity":"unit","product_id":31})");
  EXPECT_TRUE(page.state->isEdited(row));
  EXPECT_EQ(page.state->quantityField(), "3.0");
  EXPECT_EQ(page.state->direction(), "surplus");
  EXPECT_EQ(page.state->unitId(), 4);
  EXPECT_EQ(page.state->noteField(), "casse");
  EXPECT_EQ(page.state->product()->dump(), R"({"id":31,"name":"Riz 5 kg"})");
  // Saved with no row given: the edited row's draft, then editing ends.
  page.state->setQuantity("2.5");
  // The same call as for a new draft, but because a row is being edited the payload gains
  // "record_id" and "revision".
  EXPECT_TRUE(await(page.state->lossSave("draft")));
  EXPECT_EQ(lastSavePayload().dump(),
            R"({"kind":"loss","operation":"draft","record_id":8,"revision":3,"product_id":31,"unit_id":4,"quantity":2.5,"direction":"surplus","note":"casse"})");
  EXPECT_FALSE(page.state->edited());
  EXPECT_FALSE(page.state->product());

  // "quantite" alone, positive: a loss of 2.5; a unit list that fails leaves the row unedited.
  const Json plain = lossRow(9, Json{{"qtmesure", nullptr}, {"quantite", 2.5}});
  await(page.state->editLoss(plain));
  EXPECT_EQ(page.state->quantityField(), "2.5");
  EXPECT_EQ(page.state->direction(), "loss");
  page.state->cancelLossEdit();
  EXPECT_FALSE(page.state->edited());
  EXPECT_FALSE(page.state->product());
  // The edit was cancelled just before, so an edited row found after this failure could only come
  // from the failed attempt.
  answer("tools_lookup", Json{{"error", "Unités indisponibles."}}, 500);
  await(page.state->editLoss(plain));
  EXPECT_FALSE(page.state->edited());
  EXPECT_EQ(page.firstLine(), "Unités indisponibles.");
}

TEST_F(Losses, CashChecksComeInOrderAndSendNothingWhenTheyFail) {
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  struct Case {
    std::optional<QString> direction;
    const char* base;
    const char* usd;
    const char* error;
  };
  // The first case has a missing direction as well as bad amounts, and the missing direction is
  // the one reported. Amounts that both read as zero count as no adjustment. One negative amount
  // is refused even beside a valid one, 10 and -1, and 1e999 is refused because it exceeds what a
  // double can hold.
  const std::vector<Case> cases = {
      {std::nullopt, "-5", "abc", windows_stock_tools::kNoAdjustment},
      {QString("loss"), "", "", windows_stock_tools::kNoAdjustment},
      {QString("loss"), "0", "0,00", windows_stock_tools::kNoAdjustment},
      {QString("loss"), "-5", "", windows_stock_tools::kBadAmount},
      {QString("surplus"), "10", "-1", windows_stock_tools::kBadAmount},
      {QString("surplus"), "1e999", "", windows_stock_tools::kBadAmount},
  };
  // One page serves all the cases, since a refused save leaves it idle with its fields untouched.
  for (const Case& c : cases) {
    page.state->setDirection(c.direction);
    page.state->setBase(c.base);
    page.state->setUsd(c.usd);
    EXPECT_FALSE(await(page.state->cashSave()));
    EXPECT_EQ(page.error(), c.error) << c.base << " / " << c.usd;
    EXPECT_FALSE(page.state->busy());
    EXPECT_EQ(page.state->baseField(), c.base) << "the fields stay as typed";
  }
  EXPECT_EQ(sent("tools_save"), 0u);
}

TEST_F(Losses, CashPayloadsForANewEntryAnEditAndADelete) {
  // The clock is fixed before the page is built, so that "today" in the first payload is a known
  // date, 2026-12-19.
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(15, 0), Qt::LocalTime));
  answer("tools_list", listReply({cashRow(5, {{"pertesurplus", 1}, {"gourdes", 120.5}, {"dollar", 2}, {"note", nullptr}})}));
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  // New entries: today, or the filter's date.
  page.state->setDirection(QString("loss"));
  // Spaces and the decimal comma are accepted: " 250,5 " is sent as 250.5, and the untouched
  // dollar field as 0.0.
  page.state->setBase(" 250,5 ");
  page.state->setNote("écart");
  EXPECT_TRUE(await(page.state->cashSave()));
  EXPECT_EQ(lastSavePayload().dump(),
            R"({"kind":"cashloss","operation":"save","base":250.5,"usd":0.0,"direction":"loss","note":"écart","date":"2026-12-19"})");
  // Replaces the date dialog. The chosen day becomes the filter's date, which new entries then
  // carry instead of today.
  page.state->hooks.pickDate = [](QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 12, 2); };
  await(page.state->pickDate());
  page.state->setDirection(QString("surplus"));
  page.state->setUsd("3");
  EXPECT_TRUE(await(page.state->cashSave()));
  EXPECT_EQ(lastSave()["date"], "2026-12-02");
  EXPECT_EQ(lastSave()["usd"], 3.0);

  // "Modifier" fills the form; the save is an "edit" dated by the row alone.
  const Json row = page.state->rows()[0];
  // Unlike editLoss(), this needs no await, as a cash row has no units to fetch. "pertesurplus" 1
  // reads as a surplus, amounts are shown with two decimals, and a null note becomes empty text.
  page.state->editCash(row);
  EXPECT_EQ(page.state->direction(), "surplus");
  EXPECT_EQ(page.state->baseField(), "120.50");
  EXPECT_EQ(page.state->usdField(), "2.00");
  EXPECT_EQ(page.state->noteField(), "");
  EXPECT_TRUE(await(page.state->cashSave()));
  // The filter still stands at 2 December, yet the edit keeps the row's own date, 18 December.
  EXPECT_EQ(lastSavePayload().dump(),
            R"({"kind":"cashloss","operation":"edit","record_id":5,"revision":2,"base":120.5,"usd":2.0,"direction":"surplus","note":"","date":"2026-12-18"})");
  EXPECT_FALSE(page.state->edited());

  // "Supprimer" asks, then sends zeros and the row's date without any check.
  page.state->setBase("-7");
  page.host->answerConfirm(true);
  EXPECT_TRUE(await(page.state->cashDelete(row)));
  EXPECT_EQ(page.host->asked.back().title, "Supprimer cette opération ?");
  // The zeros are integers here, unlike the 0.0 of a save, and the direction is "loss" although
  // the row is a surplus.
  EXPECT_EQ(lastSavePayload().dump(),
            R"({"kind":"cashloss","operation":"delete","record_id":5,"revision":2,"base":0,"usd":0,"direction":"loss","note":"","date":"2026-12-18"})");
  page.host->answerConfirm(false);
  EXPECT_FALSE(await(page.state->cashDelete(row)));
  // Two new entries, one edit and one confirmed delete make 4; the declined delete adds none.
  EXPECT_EQ(sent("tools_save"), 4u);

  // "Annuler" of an edit empties the form.
  page.state->editCash(row);
  page.state->cancelCashEdit();
  EXPECT_FALSE(page.state->edited());
  EXPECT_EQ(page.state->baseField(), "");
  EXPECT_FALSE(page.state->direction());
}

// parse() throws on negative and non-finite input, whereas a draft's quantity of "-3" or "abc" is
// sent, so the two readings are not interchangeable. realText() keeps at least one decimal, which
// is why an edited quantity of 3 shows as "3.0".
TEST_F(Losses, NumbersAndAmountsAsTheFormsReadThem) {
  using windows_stock_tools::parse;
  using windows_stock_tools::realText;
  EXPECT_EQ(parse(" 2,5 "), 2.5);
  EXPECT_EQ(parse(""), 0.0);
  EXPECT_THROW(parse("-0.5"), std::runtime_error);
  EXPECT_THROW(parse("nan"), std::runtime_error);
  EXPECT_EQ(realText(3), "3.0");
  EXPECT_EQ(realText(2.5), "2.5");
  EXPECT_EQ(realText(0), "0.0");
}

}  // namespace
