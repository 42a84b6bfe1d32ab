// Finance records through the gateway: new cash records and debt payments
// journaled once their list is downloaded, changes of downloaded rows in
// local mode, and the lists answered from the downloaded pages.
#include <cmath>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "embedding/json.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/support/fake_service.h"

namespace {

using test_support::FakeReply;

// Saves and lists finance records against a fake service, and checks which requests reach it and
// which stay in the local journal. A test first downloads the list of a kind, because the checks
// on a new record and its exchange rate draw on that copy; without it an online save goes to the
// service and an offline one is refused. Journaled events then shape later calls: a repeated key
// gets its first answer, a debt shrinks as payments are taken, and the lists show the unsent work.
// Request counts and journal events tell the two paths apart.
const char* const kDay = "2026-12-19";

// The amounts agree so that later sums can be checked: row 7 is 1000 + 2 × 150 = 1300, and with
// row 8 the equivalent is 1800. Row 7 may be changed, row 8 may not.
Json expenseList() {
  return Json::parse(R"({
    "rows": [{"id": 7, "source": "depense", "revision": 3, "can_edit": true, "can_delete": true,
              "montant": 1300.0, "gourdes": 1000.0, "dollar": 2.0, "taux": 150.0, "depense": "Loyer", "note": "",
              "datedepense": "2026-12-19", "email": "Anne@Shop.test"},
             {"id": 8, "source": "depense", "revision": 1, "can_edit": false, "can_delete": false,
              "montant": 500.0, "gourdes": 500.0, "dollar": 0.0, "taux": 150.0, "depense": "Eau",
              "datedepense": "2026-12-19", "email": "paul@shop.test"}],
    "summary": {"base": 1500.0, "usd": 2.0, "equivalent": 1800.0},
    "rate": 150.0, "payment_modes_enabled": true, "own_declaration": null, "more": false})");
}

// Balances are negative while money is owed. Sheet 3 is kept in dollars with its own rate of 150,
// unlike the list's 140, so converting at the wrong one shows.
Json debtList() {
  return Json::parse(R"({
    "rows": [{"id": 1, "source": "fiche", "balance": -1000.0, "devicefiche": 0, "session": 31},
             {"id": 2, "source": "fiche", "balance": -500.0, "devicefiche": 0, "session": 32},
             {"id": 3, "source": "fiche", "balance": -3.0, "devicefiche": 1, "tauxdollar": 150.0, "session": 33}],
    "summary": {"base": 0, "usd": 0, "equivalent": 0}, "rate": 140.0, "payment_modes_enabled": true})");
}

// A record_id of 0 makes this a new record. The rate is a Json value so that a test can pass null
// and leave it to the downloaded list.
Json expense(const std::string& key, double base, double usd = 0, Json rate = 150.0) {
  return {{"request_key", key}, {"kind", "expense"}, {"operation", "save"}, {"record_id", 0}, {"base", base},
          {"usd", usd}, {"rate", rate}, {"name", "Taxi"}, {"note", ""}, {"date", kDay}};
}

// Carries no rate, so a dollar part depends on the list's. The Json date allows a null one.
Json declaration(const std::string& kind, const std::string& key, Json date) {
  return {{"request_key", key}, {"kind", kind}, {"record_id", 0}, {"base", 2000.0}, {"usd", 0.0}, {"date", date}};
}

Json payment(const std::string& key, int id, double base, double usd = 0) {
  return {{"request_key", key}, {"kind", "debt"}, {"operation", "pay"}, {"record_id", id}, {"source", "fiche"},
          {"base", base}, {"usd", usd}, {"rate", 150.0}, {"payment_mode", 0}};
}

class OfflineFinance : public journal_test::LocalAnswersTest {
 protected:
  // The fake answer has to be set before the call that fetches and keeps it. The rest of the query
  // decides which later request this copy answers exactly.
  void download(const std::string& kind, Json reply, Json query = Json::object()) {
    query["kind"] = kind;
    answer("finance_list", reply);
    call("finance_list", query);
  }
};

TEST_F(OfflineFinance, NewExpenseIsJournaledOnceItsListIsDownloaded) {
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 55}}));
  // No downloaded expense list yet: the service records it.
  EXPECT_EQ(call("finance_save", expense("finance:1:1", 200))["record_id"], 55);
  EXPECT_EQ(sent("finance_save"), 1u);

  download("expense", expenseList(), {{"date", kDay}});
  Json saved = call("finance_save", expense("finance:1:2", 200, 1));
  EXPECT_EQ(saved["saved"], true);
  EXPECT_EQ(saved["offline"], true);
  EXPECT_LT(saved["record_id"].get<long long>(), 0);
  // The same frozen request again: the first answer, one event.
  EXPECT_EQ(call("finance_save", expense("finance:1:2", 200, 1)), saved);
  EXPECT_EQ(sent("finance_save"), 1u);

  Json record = journal();
  ASSERT_EQ(record["events"].size(), 1u);
  const Json& event = record["events"][0];
  EXPECT_EQ(event["key"], "finance:1:2");
  EXPECT_EQ(event["status"], "pending");
  EXPECT_EQ(event["rate"], 150.0);
  EXPECT_TRUE(event["debt"].is_null());
  EXPECT_EQ(event["result"], saved);

  // The journal now holds local work: the list is answered with it laid over.
  Json list = call("finance_list", {{"kind", "expense"}, {"date", kDay}});
  ASSERT_EQ(list["rows"].size(), 3u);
  EXPECT_EQ(list["rows"][0]["id"], saved["record_id"]);
  EXPECT_EQ(list["local_pending"], 1);
  // Past the first page the local row is left out, so the two rows of the list remain.
  EXPECT_EQ(call("finance_list", {{"kind", "expense"}, {"date", kDay}, {"offset", 10}})["rows"].size(), 2u);
}

TEST_F(OfflineFinance, NewRecordChecksRefuseBeforeAnythingIsWritten) {
  download("expense", expenseList());
  // A rate of 0 is no usable rate: the fund declaration with 1 dollar below finds none in the
  // request and none here.
  download("fund", {{"rows", Json::array()}, {"rate", 0.0}, {"own_declaration", nullptr}});
  // Each amount is checked by itself: -5 with 10 dollars at 150 would come to 1495 and is still
  // refused. NaN fails as well, and a name of blanks counts as missing.
  const struct {
    Json request;
    const char* message;
  } cases[] = {
      {expense("finance:2:1", 0), "Indiquez un montant positif."},
      {expense("finance:2:2", -5, 10), "Indiquez un montant positif."},
      {expense("finance:2:3", std::nan(""), 0), "Indiquez un montant positif."},
      {[] { Json r = expense("finance:2:4", 10); r["name"] = "  "; return r; }(), "Indiquez le motif de la dépense."},
      {[] { Json r = declaration("fund", "finance:2:5", kDay); r["usd"] = 1.0; return r; }(),
       "Le taux du dollar est nécessaire."},
      {expense("other:2:6", 10), "Identifiant du versement manquant."},
      // Without a date a declaration is no declaration of any day.
      {declaration("fund", "finance:2:7", ""), "Indiquez un motif et des montants valides."},
      {declaration("fund", "finance:2:8", nullptr), "Indiquez un motif et des montants valides."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    ApiFailure refused = failure("finance_save", c.request);
    EXPECT_EQ(refused.message, c.message);
    EXPECT_EQ(refused.status, 0);
    // The journal recorded nothing: the same request would be refused again.
    EXPECT_TRUE(refused.definitive);
  }
  // A dollar amount with no rate of its own takes the list's rate.
  EXPECT_EQ(call("finance_save", expense("finance:2:9", 0, 1, nullptr))["saved"], true);
  // The fund list was downloaded last with rate 0, so 150 shows that the expense list was used.
  EXPECT_EQ(journal()["events"][0]["rate"], 150.0);
  EXPECT_EQ(journal()["events"].size(), 1u);
  EXPECT_EQ(sent("finance_save"), 0u);
}

// A declaration can be known from two places, the journal and the downloaded own_declaration, and
// either one closes the day for its kind.
TEST_F(OfflineFinance, OneDeclarationOfEachKindADay) {
  download("fund", {{"rows", Json::array()}, {"rate", 150.0}, {"own_declaration", nullptr}});
  download("ending", {{"rows", Json::array()}, {"rate", 150.0}, {"own_declaration", {{"datefin", "2026-12-19 18:00"}}}});
  const char* const declared = "Une déclaration existe déjà pour cette journée. Sa modification nécessite Internet.";

  EXPECT_EQ(call("finance_save", declaration("fund", "finance:3:1", kDay))["saved"], true);
  // The downloaded fund list still says null here; the refusal comes from the event journaled just
  // before.
  const ApiFailure twice = failure("finance_save", declaration("fund", "finance:3:2", kDay));
  EXPECT_EQ(twice.message, declared);
  EXPECT_TRUE(twice.definitive);
  EXPECT_EQ(call("finance_save", declaration("fund", "finance:3:3", "2026-12-20"))["saved"], true);
  // The service reports today's cash-end declaration as made.
  EXPECT_EQ(failure("finance_save", declaration("ending", "finance:3:4", kDay)).message, declared);
  EXPECT_EQ(call("finance_save", declaration("ending", "finance:3:5", "2026-12-18"))["saved"], true);
  EXPECT_EQ(journal()["events"].size(), 3u);
}

// Two lists of one kind answer different questions: the day's own list tells whether the day is
// declared, and the most recently refreshed one gives the rate.
TEST_F(OfflineFinance, TheDaysOwnListSaysWhetherItHasADeclaration) {
  // The lists are kept in the order of their refresh: yesterday's may come
  // first or last; today's reports today's declaration either way.
  const Json yesterday = {{"rows", Json::array()}, {"rate", 140.0}, {"own_declaration", nullptr}};
  const Json today = {{"rows", Json::array()}, {"rate", 150.0}, {"own_declaration", {{"datefond", "2026-12-19 07:30:00"}}}};
  const struct {
    bool todayLast;
    double latestRate;
  } orders[] = {{true, 150.0}, {false, 140.0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.todayLast);
    // Drops the lists and events of the previous round, so the same request keys can be used again
    // and the download order starts afresh.
    storeJournal(OfflineOperations::emptyRecord());
    if (order.todayLast) download("fund", yesterday, {{"date", "2026-12-18"}});
    download("fund", today, {{"date", kDay}});
    if (!order.todayLast) download("fund", yesterday, {{"date", "2026-12-18"}});

    ApiFailure refused = failure("finance_save", declaration("fund", "finance:8:1", kDay));
    EXPECT_EQ(refused.message, "Une déclaration existe déjà pour cette journée. Sa modification nécessite Internet.");
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(journal()["events"].empty());

    // Another day is free; a dollar part without a rate takes the latest list's.
    Json other = declaration("fund", "finance:8:2", "2026-12-20");
    other["usd"] = 1.0;
    EXPECT_EQ(call("finance_save", other)["saved"], true);
    // The 20th has no list of its own: the rate is 150 when today's list came last and 140 when
    // yesterday's did.
    EXPECT_EQ(journal()["events"][0]["rate"], order.latestRate);
  }
}

TEST_F(OfflineFinance, TwoPaymentsThatSettleADebtToTheCentMoveItToThePaidList) {
  Json debts = debtList();
  debts["rows"][0]["balance"] = -250.30;
  download("debt", debts, {{"status", "open"}});
  EXPECT_EQ(call("finance_save", payment("finance:9:1", 1, 200.00))["saved"], true);
  EXPECT_EQ(call("finance_save", payment("finance:9:2", 1, 50.30))["saved"], true);
  // The second payment expects the balance left by the first, -250.30 + 200.00 = -50.30. The
  // comparison is exact, so the unrounded double result, -50.30000000000001, would fail here.
  EXPECT_EQ(journal()["events"][1]["body"]["offline_debt_expected"]["balance"], -50.3);
  EXPECT_EQ(failure("finance_save", payment("finance:9:3", 1, 0.01)).message,
            "Le versement dépasse la dette restante.");

  offline();
  // This paid list was never downloaded: it comes from the open page with the payments applied.
  Json paid = call("finance_list", {{"kind", "debt"}, {"status", "paid"}});
  ASSERT_EQ(paid["rows"].size(), 1u);
  EXPECT_EQ(paid["rows"][0]["id"], 1);
  EXPECT_EQ(paid["rows"][0]["balance"], 0.0);
  // Comparing with 0.0 also accepts -0.0, so the sign is tested on its own; a settled negative
  // balance could end up as minus zero.
  EXPECT_FALSE(std::signbit(paid["rows"][0]["balance"].get<double>()));
  const Json open = call("finance_list", {{"kind", "debt"}, {"status", "open"}});
  for (const Json& row : open["rows"]) EXPECT_NE(row["id"], 1);
}

TEST_F(OfflineFinance, DebtPaymentsUpToTheRemainingDebt) {
  download("debt", debtList(), {{"status", "open"}});
  const char* const overpaid = "Le versement dépasse la dette restante.";

  // An excess of 0.0009 over the debt of 1000 is let through, while 0.002 over the debt of 500
  // below is refused, so the tolerance lies between the two.
  Json first = payment("finance:4:1", 1, 1000.0009);
  EXPECT_EQ(call("finance_save", first)["saved"], true);
  EXPECT_EQ(failure("finance_save", payment("finance:4:2", 2, 500.002)).message, overpaid);
  // A debt settled locally takes no further payment.
  EXPECT_EQ(failure("finance_save", payment("finance:4:3", 1, 1)).message, overpaid);
  EXPECT_EQ(failure("finance_save", payment("finance:4:4", 9, 1)).message,
            "Téléchargez cette dette avant de recevoir un versement hors ligne.");
  // On a dollar sheet at 150, 300 local and 1 dollar are 3 dollars: the whole debt.
  EXPECT_EQ(call("finance_save", payment("finance:4:5", 3, 300, 1))["saved"], true);
  // Sheet 3 is at zero after 300 / 150 + 1 = 3 dollars; at the list's rate of 140 the same payment
  // would have come to about 3.14 and been refused.
  EXPECT_EQ(failure("finance_save", payment("finance:4:6", 3, 1)).message, overpaid);

  // Mode 2 needs a card type beside the reference. The 100 is within the debt of 500, so the
  // missing card is the reason for the refusal.
  Json card = payment("finance:4:7", 2, 100);
  card["payment_mode"] = 2;
  card["payment_reference"] = "T-88";
  const ApiFailure noCard = failure("finance_save", card);
  EXPECT_EQ(noCard.message, "Sélectionnez le type de carte.");
  EXPECT_TRUE(noCard.definitive);
  EXPECT_TRUE(failure("finance_save", payment("finance:4:8", 2, 500.002)).definitive);
  // The key finance:4:7 can be used again, since the refusal recorded nothing under it.
  card["card"] = 1;
  EXPECT_EQ(call("finance_save", card)["saved"], true);

  Json record = journal();
  ASSERT_EQ(record["events"].size(), 3u);
  const Json& event = record["events"][0];
  EXPECT_EQ(event["body"]["offline_debt_expected"], Json::parse(R"({"balance": -1000.0, "session": 31})"));
  EXPECT_FALSE(event["body"].contains("cash"));
  EXPECT_EQ(event["debt"]["id"], 1);
  // The debt row as it stood before the payment.
  EXPECT_EQ(record["events"][1]["debt"]["balance"], -3.0);

  offline();
  Json paid = call("finance_list", {{"kind", "debt"}, {"status", "paid"}});
  ASSERT_EQ(paid["rows"].size(), 2u);
  EXPECT_EQ(paid["rows"][1]["id"], 3);
  EXPECT_EQ(paid["cache_partial"], true);
  EXPECT_EQ(call("finance_list", {{"kind", "debt"}, {"status", "open"}})["rows"].size(), 1u);
}

// Payment mode 6 stays out of the journal on both paths: sent on when online, refused when
// offline.
TEST_F(OfflineFinance, ClientAccountPaymentsGoToTheServiceOrAreRefusedForGood) {
  download("debt", debtList(), {{"status", "open"}});
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 90}}));
  Json account = payment("finance:6:1", 1, 100);
  account["payment_mode"] = 6;
  // Online with nothing waiting: the service moves the account, nothing is journaled.
  EXPECT_EQ(call("finance_save", account)["record_id"], 90);
  EXPECT_EQ(sent("finance_save"), 1u);
  EXPECT_FALSE(journal().contains("events") && !journal()["events"].empty());

  offline();
  account["request_key"] = "finance:6:2";
  const ApiFailure refused = failure("finance_save", account);
  EXPECT_EQ(refused.message, "Hors ligne : saisissez un règlement intégral déjà reçu. Le compte client nécessite Internet.");
  EXPECT_TRUE(refused.definitive);
  EXPECT_EQ(sent("finance_save"), 1u);
  EXPECT_FALSE(journal().contains("events") && !journal()["events"].empty());
}

// Unlike a new record, a change goes to the service while online even though its list is
// downloaded. In local mode the journal takes it, provided the download holds the row with the
// same revision and the right to edit it.
TEST_F(OfflineFinance, ChangesOfDownloadedRowsInLocalMode) {
  download("expense", expenseList(), {{"date", kDay}});
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 7}}));
  // The revision set below has to equal the downloaded 3. The new amounts come to 800 + 1 × 160 =
  // 960 in place of 1300.
  Json edit = expense("finance:5:1", 800, 1, 160.0);
  edit["record_id"] = 7;
  edit["revision"] = 3;
  edit["name"] = "Loyer décembre";
  // Online, a change goes to the service.
  EXPECT_EQ(call("finance_save", edit)["record_id"], 7);
  EXPECT_EQ(sent("finance_save"), 1u);

  // Today's own rows belong to the register in use.
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
  Json record = journal();
  record["registers"]["open:1"] = {{"id", -1}, {"caisse", "LOCAL-1"}, {"token", "open:1"}, {"closed", false}};
  record["current"] = "open:1";
  storeJournal(record);

  offline();
  edit["request_key"] = "finance:5:2";
  Json saved = call("finance_save", edit);
  EXPECT_EQ(saved, Json::parse(R"({"saved": true, "record_id": 7, "offline": true})"));
  // The row as downloaded is kept with the event, so that the lists can take its old amounts out.
  Json event = journal()["events"][0];
  EXPECT_EQ(event["original"]["depense"], "Loyer");
  EXPECT_EQ(event["rate"], 160.0);
  // The row's e-mail is the account's, in other letter case.
  EXPECT_EQ(event["register"], "open:1");

  // In order: a second change while one waits, an old revision, a row without can_edit, and an id
  // not in the download. The old revision is on row 7 too, yet gets the download message, so it is
  // checked before the waiting change.
  const struct {
    Json change;
    const char* message;
    int status;
  } refused[] = {
      {[&] { Json r = edit; r["request_key"] = "finance:5:3"; return r; }(),
       "Une modification de cette écriture attend déjà sa synchronisation.", 422},
      {[&] { Json r = edit; r["request_key"] = "finance:5:4"; r["revision"] = 2; return r; }(),
       "Téléchargez cette écriture et ses droits avant de la modifier hors ligne.", 422},
      {[&] { Json r = edit; r["request_key"] = "finance:5:5"; r["record_id"] = 8; r["revision"] = 1; return r; }(),
       "Téléchargez cette écriture et ses droits avant de la modifier hors ligne.", 422},
      {[&] { Json r = edit; r["request_key"] = "finance:5:6"; r["record_id"] = -17; return r; }(),
       "Cette modification nécessite Internet. Les nouvelles dépenses et les versements reçus peuvent être "
       "enregistrés localement.",
       0},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    ApiFailure failed = failure("finance_save", c.change);
    EXPECT_EQ(failed.message, c.message);
    EXPECT_EQ(failed.status, c.status);
  }

  Json list = call("finance_list", {{"kind", "expense"}, {"date", kDay}});
  ASSERT_EQ(list["rows"].size(), 2u);
  EXPECT_EQ(list["rows"][0]["depense"], "Loyer décembre");
  EXPECT_EQ(list["rows"][0]["can_edit"], false);
  // The old amounts leave the summary and the new ones enter: base 1500 - 1000 + 800 = 1300,
  // equivalent 1800 - 1300 + 960 = 1460.
  EXPECT_DOUBLE_EQ(list["summary"]["base"].get<double>(), 1300);
  EXPECT_DOUBLE_EQ(list["summary"]["equivalent"].get<double>(), 1460);
  EXPECT_EQ(sent("finance_save"), 1u);
}

TEST_F(OfflineFinance, ListsFallBackOnTheDownloadedPages) {
  offline();
  EXPECT_EQ(failure("finance_list", {{"kind", "expense"}}).message,
            "Ouvrez cette liste une fois avec Internet pour la télécharger.");
  const ApiFailure notDownloaded = failure("finance_save", expense("finance:6:1", 10));
  EXPECT_EQ(notDownloaded.message, "Téléchargez cette liste avant une première opération hors ligne.");
  // It waits for the network, not for another request.
  EXPECT_FALSE(notDownloaded.definitive);

  // Takes back the offline state set above so that the download can be made. Stopping the service
  // afterwards leaves the gateway to notice the loss by itself, hence the -1 at the end.
  api.connection()->setValue(0);
  download("expense", expenseList(), {{"date", kDay}});
  service.stop();
  // The exact query is answered from its copy, another one from the pages.
  Json exact = call("finance_list", {{"kind", "expense"}, {"date", kDay}});
  EXPECT_FALSE(exact.contains("cache_partial"));
  EXPECT_EQ(exact["offline"], true);
  Json other = call("finance_list", {{"kind", "expense"}, {"all_dates", true}, {"search", ""}});
  EXPECT_EQ(other["cache_partial"], true);
  EXPECT_EQ(other["total_count"], 2);
  EXPECT_EQ(api.connection()->value(), -1);
}

}  // namespace
