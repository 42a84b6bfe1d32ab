/*
 * Checks the log of failed API calls: how record() normalises its input, how many incidents are
 * kept, which advice an incident gives and the exact text of the report. The log is one shared
 * instance, so the fixture empties it before and after a test, and it resets the clock because the
 * report test sets a fixed time. Tests record incidents and read them back through items() or
 * report(), which both put the newest first.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/core/app_clock.h"
#include "app/data/diagnostics.h"

namespace {

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override { log.clear(); }
  void TearDown() override {
    log.clear();
    app_clock::reset();
  }
  // Index 0 is the title, 1 the version and 2 the count. A final line break leaves no trace after
  // getline, which is why the empty report is compared as a whole text instead.
  std::vector<std::string> reportLines(const std::string& version) {
    std::vector<std::string> lines;
    std::stringstream in(log.report(version));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  AppDiagnostics& log = AppDiagnostics::instance();
};

}  // namespace

TEST_F(DiagnosticsTest, KeepsTheLatestTwentyNewestFirst) {
  // Statuses run from 401 to 421, one record more than the limit of twenty, so 401 must be the one
  // that goes.
  for (int i = 1; i <= 21; ++i) log.record("stock_list", "http", 400 + i);
  auto items = log.items();
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front().status, 421);
  EXPECT_EQ(items.back().status, 402);  // the first one was dropped
  EXPECT_EQ(reportLines("1.0").at(2), "Incidents API de cette session : 20");
  log.clear();
  EXPECT_TRUE(log.items().empty());
}

TEST_F(DiagnosticsTest, NormalisesWhatItRecords) {
  struct Case {
    std::string action, kind;
    std::int64_t status;
    Json reference;
    std::string expectedAction, expectedKind;
    int expectedStatus;
    bool fromServer;
  };
  // An unrecognised action becomes "unknown" and the kind "odd" becomes "http". Statuses 600 and
  // -1 are stored as 0, while 599 is kept. A reference counts as the server's when it is text of
  // twelve lower-case hex digits; capitals, eleven digits or the number 123456789012 lead to a
  // generated local- one.
  std::vector<Case> cases = {
      {"cash_open", "network", 0, nullptr, "unknown", "network", 0, false},
      {"stock_receipt_save", "timeout", 0, nullptr, "unknown", "timeout", 0, false},
      {"settings_logo", "odd", 422, "0123456789ab", "settings_logo", "http", 422, true},
      {"sale_checkout", "http", 600, "ABCDEF012345", "sale_checkout", "http", 0, false},
      {"login", "secure_connection", -1, 123456789012, "login", "secure_connection", 0, false},
      {"verify", "invalid_response", 599, "0123456789a", "verify", "invalid_response", 599, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " " + c.kind);
    DiagnosticIncident incident = log.record(c.action, c.kind, c.status, c.reference);
    EXPECT_EQ(incident.action, c.expectedAction);
    EXPECT_EQ(incident.kind, c.expectedKind);
    EXPECT_EQ(incident.status, c.expectedStatus);
    EXPECT_EQ(incident.fromServer, c.fromServer);
    if (c.fromServer) {
      EXPECT_EQ(incident.reference, c.reference.get<std::string>());
    } else {
      EXPECT_TRUE(std::regex_match(incident.reference, std::regex("local-[0-9a-f]{12}"))) << incident.reference;
    }
    // The test cannot predict a generated reference, so it checks that the returned incident and
    // the stored one carry the same.
    EXPECT_EQ(log.items().front().reference, incident.reference);
  }
}

TEST_F(DiagnosticsTest, SafeReferenceTakesOnlyTwelveLowerHexDigits) {
  EXPECT_EQ(AppDiagnostics::safeReference("0123456789ab"), "0123456789ab");
  // The refused values cover capitals, eleven and thirteen digits, a letter past f, the local-
  // prefix, and JSON that is not text, even a twelve-digit number or a list holding a good
  // reference.
  for (Json bad : {Json("0123456789AB"), Json("0123456789a"), Json("0123456789abc"), Json("0123456789ag"),
                   Json("local-0123456789ab"), Json(123456789012), Json(nullptr), Json::array({"0123456789ab"})})
    EXPECT_FALSE(AppDiagnostics::safeReference(bad)) << bad.dump();
}

TEST_F(DiagnosticsTest, AdvisesByKindThenByStatus) {
  struct Case {
    std::string kind;
    int status;
    std::string advice;
  };
  // The kind decides first: network with status 401 gives the network advice, not the one about
  // signing in again. For http the status chooses; 409 and 422 share a text, and 500 and 0 both
  // get the general one.
  std::vector<Case> cases = {
      {"network", 401, "Vérifiez Internet puis consultez Synchronisation avant de relancer un paiement."},
      {"timeout", 0, "La réponse manque. Vérifiez l’opération dans Synchronisation avant de réessayer."},
      {"secure_connection", 0, "Vérifiez la date de l’ordinateur et votre réseau."},
      {"invalid_response", 0, "Réessayez plus tard. Si cela persiste, transmettez cette référence au support."},
      {"http", 401, "Reconnectez-vous puis réessayez."},
      {"http", 403, "Demandez à votre administrateur de vérifier vos accès."},
      {"http", 409, "Actualisez les données et vérifiez les informations saisies."},
      {"http", 422, "Actualisez les données et vérifiez les informations saisies."},
      {"http", 429, "Patientez avant de réessayer."},
      {"http", 500,
       "Vérifiez l’état de l’opération avant de réessayer ; transmettez la référence si le problème persiste."},
      {"http", 0,
       "Vérifiez l’état de l’opération avant de réessayer ; transmettez la référence si le problème persiste."},
  };
  for (const auto& c : cases) {
    DiagnosticIncident incident;
    incident.kind = c.kind;
    incident.status = c.status;
    EXPECT_EQ(incident.nextStep(), c.advice) << c.kind << " " << c.status;
  }
}

TEST_F(DiagnosticsTest, ReportShowsVersionCountAndIncidentsNewestFirst) {
  app_clock::set(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 400), Qt::UTC));
  log.record("login", "network", 0);
  // 1000123 microseconds after 10:20:30.400 is 10:20:31.400123, so one time is written with six
  // decimals and the other, a whole number of milliseconds, with three.
  app_clock::advance(std::chrono::microseconds(1000123));
  log.record("sale_checkout", "http", 409, "0123456789ab");
  // The login incident was recorded without a reference, so its generated one has to be read back;
  // being the older of the two, it is at index 1.
  auto items = log.items();
  std::string expected = "Diagnostic TavrinoShop Android\n"
                         "Version : 1.2.3+45\n"
                         "Incidents API de cette session : 2\n"
                         "Les références local- ne correspondent pas à un journal serveur.\n"
                         "2024-03-01T10:20:31.400123Z | 0123456789ab | sale_checkout | http | HTTP 409\n"
                         "2024-03-01T10:20:30.400Z | " +
                         items[1].reference + " | login | network | HTTP 0";
  EXPECT_EQ(log.report("1.2.3+45"), expected);

  struct VersionCase {
    std::string version, shown;
  };
  // A version of 50 characters is shown as given. One of 51, an empty one, a space or a non-ASCII
  // letter gives "indisponible" instead.
  std::vector<VersionCase> versions = {
      {"1.0.0-beta_2", "1.0.0-beta_2"},
      {std::string(50, '9'), std::string(50, '9')},
      {std::string(51, '9'), "indisponible"},
      {"1.0 beta", "indisponible"},
      {"", "indisponible"},
      {"1.0é", "indisponible"},
  };
  for (const auto& v : versions) EXPECT_EQ(reportLines(v.version).at(1), "Version : " + v.shown) << v.version;
}

TEST_F(DiagnosticsTest, EmptyReportHasNoTrailingNewLine) {
  EXPECT_EQ(log.report("2.0"),
            "Diagnostic TavrinoShop Android\nVersion : 2.0\nIncidents API de cette session : 0\n"
            "Les références local- ne correspondent pas à un journal serveur.");
}
