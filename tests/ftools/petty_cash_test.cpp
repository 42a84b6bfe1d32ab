// Petty cash on the fake service and the real store: the payload of a
// movement, the correction's prefill, the top-up and when it is offered,
// the amount check before anything is stored, paging and the day's print.
#include <algorithm>

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QPdfDocument>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace tools_test;
using Field = WindowsFinancialToolsState::Field;
using test_support::await;

// The amount of 1300 is entirely the 10 dollars at 130, so nothing of it remains in local money.
const Json kDollarWithdrawal = pettyRow(
    4, {{"depense", "Taxi"}, {"depot", 0}, {"montant", 1300}, {"dollar", 10}, {"taux", 130}, {"note", "aller"}});

// Tests drive the petty cash state against the scripted service and mostly check the body of the
// request it sends. The pinned clock supplies the business date for movements.
class PettyCash : public test_support::SignedInCompany {
 protected:
  PettyCash() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }
  // Body of the latest save; at least one must have been sent, as back() needs a non-empty list.
  Json lastSave() const { return service.requestsFor("tools_save").back().json(); }
  // Lists the keys in the order in which the object iterates them, which lets a test compare the
  // field order of a payload.
  std::vector<std::string> keysOf(const Json& map) const {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
  }
};

TEST_F(PettyCash, ACorrectionStartsFromTheLocalPartAndARowWithoutDateTakesTheBusinessDate) {
  answer("tools_list", pettyReply({kDollarWithdrawal}));
  answer("tools_save", {{"saved", true}});
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(financial_tools::pettyCategory(kDollarWithdrawal), "Taxi");
  EXPECT_FALSE(financial_tools::pettyDeposit(kDollarWithdrawal));
  screen.state->edit(screen.state->rows()[0]);
  EXPECT_EQ(screen.state->editedRow(), 0);
  // The form shows the local part: 1300 - 10 × 130 = 0.00, with the dollars and the rate in fields
  // of their own.
  EXPECT_EQ(screen.state->field(Field::Base), "0.00");
  EXPECT_EQ(screen.state->field(Field::Usd), "10.00");
  EXPECT_EQ(screen.state->field(Field::Rate), "130.00");
  EXPECT_EQ(screen.state->field(Field::Category), "Taxi");
  EXPECT_EQ(screen.state->field(Field::Note), "aller");
  // Both amounts may hold values while correcting.
  screen.state->type(Field::Base, "5");
  EXPECT_EQ(screen.state->field(Field::Usd), "10.00");
  ASSERT_TRUE(await(screen.state->savePetty()));
  const Json body = lastSave();
  const std::vector<std::string> order = {"kind", "operation", "record_id", "revision", "name", "base",
                                          "usd",  "rate",      "note",      "date",     "request_key"};
  std::vector<std::string> keys = keysOf(body);
  // An "id" key is set aside before comparing; the remaining eleven must match in order as well as
  // in name.
  keys.erase(std::remove(keys.begin(), keys.end(), "id"), keys.end());
  EXPECT_EQ(keys, order);
  // The record number and revision are those of the row being corrected, so the service can tell
  // which state of it was edited.
  EXPECT_EQ(body["record_id"], 4);
  EXPECT_EQ(body["revision"], 3);
  EXPECT_EQ(body["base"], 5.0);
  EXPECT_EQ(body["usd"], 10.0);
  EXPECT_EQ(body["date"], kDay);
  // A successful save also closes the correction.
  EXPECT_FALSE(screen.state->record());
}

TEST_F(PettyCash, ANewMovementTakesOneCurrencyAndAfterSuccessOnlyTheRateStays) {
  answer("tools_list", pettyReply({}));
  answer("tools_save", {{"saved", true}});
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Category, "Eau");
  screen.state->type(Field::Base, "40");
  // For a new movement, typing dollars empties the local amount typed just before. The decimal
  // comma is accepted and goes out as 12.5.
  screen.state->type(Field::Usd, "12,5");
  EXPECT_EQ(screen.state->field(Field::Base), "");
  screen.state->type(Field::Rate, "128");
  screen.state->type(Field::Note, "bidon");
  ASSERT_TRUE(await(screen.state->savePetty()));
  const Json body = lastSave();
  EXPECT_EQ(body["operation"], "save");
  // A new movement is marked by record 0 and a null revision, where a correction sends the row's
  // own.
  EXPECT_EQ(body["record_id"], 0);
  EXPECT_TRUE(body["revision"].is_null());
  EXPECT_EQ(body["name"], "Eau");
  EXPECT_EQ(body["base"], 0.0);
  EXPECT_EQ(body["usd"], 12.5);
  EXPECT_EQ(body["rate"], 128.0);
  EXPECT_EQ(body["date"], kDay);
  // rfind with position 0 tests the start of the string only, so the key must begin with "tool:"
  // whatever follows.
  EXPECT_EQ(body["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  for (Field f : {Field::Category, Field::Base, Field::Usd, Field::Note}) EXPECT_EQ(screen.state->field(f), "");
  EXPECT_EQ(screen.state->field(Field::Rate), "128");
  // One list request from opening the screen and one from the reload after the save.
  EXPECT_EQ(sent("tools_list"), 2u);
}

TEST_F(PettyCash, AnUnreadableAmountStopsBeforeAnythingIsStored) {
  answer("tools_list", pettyReply({}));
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  for (Field f : {Field::Base, Field::Usd, Field::Rate}) {
    screen.state->cancelEdit();
    // A negative number can be parsed but is refused like an unreadable one, and the rule covers
    // the rate as well as both amounts.
    screen.state->type(f, "-3");
    EXPECT_FALSE(await(screen.state->savePetty()));
    EXPECT_EQ(screen.error(), "Montant incorrect.");
  }
  EXPECT_FALSE(screen.state->pending());
  EXPECT_FALSE(screen.state->locked());
  EXPECT_EQ(sent("tools_save"), 0u);
  // The store is read too: a request kept there by mistake would lock the screen the next time it
  // opens.
  EXPECT_FALSE(await(WindowsFinanceStore::read(api, "aux-petty")).contains("pending"));
}

TEST_F(PettyCash, TheTopUpNamesTheMissingAmountAndSendsTheEntryFields) {
  // A null currency in the reply falls back to "GDES", both on the screen and in the question.
  answer("tools_list", pettyReply({}, {{"currency", nullptr}}));
  answer("tools_save", {{"saved", true}});
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.state->currency(), "GDES");
  EXPECT_TRUE(screen.state->topUpEnabled());
  screen.state->type(Field::Base, "75");
  // The answer is set beforehand because topUp() asks its question while it runs.
  screen.host->answerConfirm(true);
  ASSERT_TRUE(await(screen.state->topUp()));
  ASSERT_EQ(screen.host->asked.size(), 1u);
  EXPECT_EQ(screen.host->asked[0].title, "Remplir la petite caisse ?");
  // The question names the missing 1800.00 and not the 75 typed in the form, whereas the request
  // below carries the 75.
  EXPECT_EQ(screen.host->asked[0].text, "Approvisionner de 1800.00 GDES.");
  EXPECT_EQ(screen.host->asked[0].accept, "Confirmer");
  const Json body = lastSave();
  EXPECT_EQ(body["operation"], "replenish");
  EXPECT_EQ(body["record_id"], 0);
  EXPECT_EQ(body["base"], 75.0);
  // Declining returns false and sends nothing, so the count of saves stays at 1.
  screen.host->answerConfirm(false);
  EXPECT_FALSE(await(screen.state->topUp()));
  EXPECT_EQ(sent("tools_save"), 1u);
}

// Each case changes one thing from an ordinary reply, and that alone must withdraw the offer. The
// extra fields go into the scripted reply before the screen opens.
TEST_F(PettyCash, TheTopUpIsOfferedOnlyBelowTheCeilingWithTheRightToWrite) {
  struct Case {
    const char* name;
    Json extra;
    bool editing;
  };
  const Case cases[] = {
      {"at the ceiling", {{"balance", 5000.0}, {"target", 5000.0}}, false},
      {"nothing at all", {{"balance", 0.0}, {"target", 0.0}}, false},
      {"no right to write", {{"can_write", false}}, false},
      {"while correcting", Json::object(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer("tools_list", pettyReply({kDollarWithdrawal}, c.extra));
    Screen screen(api, "petty");
    ASSERT_TRUE(screen.settled());
    if (c.editing) screen.state->edit(screen.state->rows()[0]);
    EXPECT_FALSE(screen.state->topUpEnabled());
  }
}

TEST_F(PettyCash, ADeleteIsConfirmedAndCarriesTheRow) {
  answer("tools_list", pettyReply({kDollarWithdrawal}));
  answer("tools_save", {{"saved", true}});
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  screen.host->answerConfirm(true);
  // The row is handed over without being opened for correction, so its number and revision must
  // come from the row itself.
  ASSERT_TRUE(await(screen.state->removeRow(screen.state->rows()[0])));
  EXPECT_EQ(screen.host->asked.at(0).title, "Supprimer cette dépense ?");
  EXPECT_EQ(screen.host->asked.at(0).text, "Le solde de la petite caisse sera recalculé.");
  const Json body = lastSave();
  EXPECT_EQ(body["operation"], "delete");
  EXPECT_EQ(body["record_id"], 4);
  EXPECT_EQ(body["revision"], 3);
}

TEST_F(PettyCash, PagesGoByTenAndTheDayComesFromThePicker) {
  // "more" in every reply keeps a next page available for both steps forward.
  answer("tools_list", pettyReply({}, {{"more", true}}));
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  await(screen.state->nextPage());
  await(screen.state->nextPage());
  await(screen.state->previousPage());
  std::vector<int> offsets;
  for (const auto& r : service.requestsFor("tools_list")) {
    EXPECT_EQ(r.json()["page_size"], 10);
    offsets.push_back(r.json()["offset"]);
  }
  // Opening asks for 0, two steps forward for 10 and 20, and one step back for 10.
  EXPECT_EQ(offsets, (std::vector<int>{0, 10, 20, 10}));
  QDate first, last;
  // Stands in for the calendar: it notes the day and the limits it is given, then picks 1
  // December.
  screen.state->hooks.pickDay = [&](QDate current, QDate from, QDate to) -> QCoro::Task<std::optional<QDate>> {
    EXPECT_EQ(current, QDate(2026, 12, 19));
    first = from;
    last = to;
    co_return QDate(2026, 12, 1);
  };
  await(screen.state->chooseDay());
  EXPECT_EQ(first, QDate(2000, 1, 1));
  // The last day offered is the pinned business day, so a future day cannot be picked.
  EXPECT_EQ(last, QDate(2026, 12, 19));
  const Json query = service.requestsFor("tools_list").back().json();
  EXPECT_EQ(query["date"], "2026-12-01");
  // The list stood at offset 10; choosing a day goes back to the first page, as the old offset
  // means nothing in another day's list.
  EXPECT_EQ(query["offset"], 0);
}

// Extracts the text of all pages. The buffer is declared before the document, so it is destroyed
// after it and outlives the reading.
QString pdfText(const QByteArray& pdf) {
  QByteArray copy = pdf;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  QString all;
  for (int i = 0; i < document.pageCount(); ++i) all += document.getAllText(i).text() + "\n";
  return all;
}

TEST_F(PettyCash, TheDaysPrintIsATableOfEveryMovementAndAnEmptyDayPrintsItsHeaders) {
  answer("tools_list", pettyReply({}, {{"company_name", "Boutique Centrale"}}));
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  QByteArray pdf;
  QString title;
  // The hook writes to the test's own variables, so a second print replaces the first PDF.
  screen.state->hooks.preview = [&](QByteArray bytes, QString name) -> QCoro::Task<void> {
    pdf = bytes;
    title = name;
    co_return;
  };
  await(screen.state->printPetty());
  EXPECT_FALSE(screen.state->busy());
  EXPECT_EQ(title, "Les retraits et dépôts de la journée · 2026-12-19");
  QString shown = pdfText(pdf);
  EXPECT_TRUE(shown.contains("Boutique Centrale"));
  EXPECT_TRUE(shown.contains("Catégorie"));
  EXPECT_TRUE(shown.contains("Taux"));
  // The comparison is case-sensitive, so the lowercase "retraits" of the title does not count: no
  // movement line was printed.
  EXPECT_FALSE(shown.contains("Retrait"));
  const Json print = service.requestsFor("tools_list").back().json();
  // Printing fetches the day again in pages of 100 instead of reusing the screen's page of 10.
  EXPECT_EQ(print["page_size"], 100);

  const Json deposit = pettyRow(5, {{"depot", 500}, {"montant", 500}, {"note", "appoint"}});
  // The screen is not reloaded, so both movements can reach the PDF only through the print's own
  // request.
  answer("tools_list", pettyReply({kDollarWithdrawal, deposit}));
  await(screen.state->printPetty());
  shown = pdfText(pdf);
  EXPECT_TRUE(shown.contains("Retrait"));
  EXPECT_TRUE(shown.contains("Dépôt"));
  EXPECT_TRUE(shown.contains("1300.00"));
  EXPECT_TRUE(shown.contains("appoint"));
}

}  // namespace
