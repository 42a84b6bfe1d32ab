/*
 * Checks the diagnostics page from the outside: the tests fill the process-wide incident list,
 * answer the version channel or leave it without a handler, then read the outcome from the page's
 * labels, its buttons and the clipboard. The Diagnostics fixture resets what these tests share,
 * namely the incident list, the channel's messenger and the clock. Where the version may arrive
 * after the page is built, a test lets the event loop run before it looks. The other tests cover
 * the parsing of a release map, the time format, the button that opens the page and the live
 * change of theme.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/channel.h"
#include "app/data/diagnostics.h"
#include "app/shell/app_updates.h"
#include "app/shell/diagnostics_page.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"

namespace {

// Collects the texts of the labels at any depth under the page, leaving out empty ones. The order
// of the list matters to the newest-first check, which compares positions in it.
QStringList labels(const QWidget& page) {
  QStringList texts;
  for (const QLabel* label : page.findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  return texts;
}

QPushButton* button(const QWidget& page, const char* name) {
  return page.findChild<QPushButton*>(QString::fromLatin1(name));
}

const std::string kSignature(64, 'a');

// Builds a valid release and then overwrites members with those of `change`, so a test names just
// the member it spoils. With no argument the valid map comes back as it is; release({{"build",
// 0}}) keeps the other three members.
Json release(Json change = Json::object()) {
  Json map = {{"version", "2.4.1"}, {"build", 37}, {"package", "com.tavrinoshop.mobile"}, {"signature", kSignature}};
  map.update(change);
  return map;
}

struct Diagnostics : ::testing::Test {
  void SetUp() override {
    AppDiagnostics::instance().clear();
    channel::setMessenger(&messenger);
  }
  // Runs before the fixture's members are destroyed, so the channel lets go of `messenger` while
  // it still exists. The clock is reset because one test sets it to a fixed instant.
  void TearDown() override {
    channel::setMessenger(nullptr);
    AppDiagnostics::instance().clear();
    app_clock::reset();
  }
  embedding::LocalMessenger messenger;
};

}  // namespace

TEST_F(Diagnostics, VersionIsUnavailableOnThisHost) {
  // No handler on the version channel, as this system's host registers none.
  DiagnosticsPage page;
  // Gives the page's request time to settle, so the text checked is the final one and not one
  // shown while waiting.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(page.versionText(), QStringLiteral("indisponible"));
  EXPECT_TRUE(labels(page).contains(QStringLiteral("Version : indisponible")));

  // An empty answer and a refused map leave it unavailable too.
  for (Json answer : {Json(), release({{"build", 0}})}) {
    messenger.setHandler(embedding::kVersionChannel,
                         [answer](const std::string&, const Json&, embedding::Responder reply) { reply.success(answer); });
    DiagnosticsPage other;
    test_support::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(other.versionText(), QStringLiteral("indisponible"));
  }
}

TEST_F(Diagnostics, VersionFromAHostThatAnswersLater) {
  messenger.setHandler(embedding::kVersionChannel,
                       [](const std::string& method, const Json& arguments, embedding::Responder reply) {
                         EXPECT_EQ(method, "installed");
                         EXPECT_TRUE(arguments.is_null());
                         // The responder is copied into the timer's lambda because it has to
                         // outlive this handler, which returns before answering.
                         QTimer::singleShot(5, [reply] { reply.success(release()); });
                       });
  DiagnosticsPage page;
  // Connecting the spy after the page is built misses nothing: the answer comes from a timer,
  // which cannot fire until wait() runs the event loop.
  QSignalSpy settled(&page, &DiagnosticsPage::versionSettled);
  ASSERT_TRUE(settled.wait(2000));
  EXPECT_EQ(page.versionText(), QStringLiteral("2.4.1+37"));
  EXPECT_TRUE(labels(page).contains(QStringLiteral("Version : 2.4.1+37")));
}

TEST(AppRelease, RequiresEveryMemberInItsForm) {
  EXPECT_EQ(AppRelease::fromJson(release()).text(), "2.4.1+37");
  EXPECT_EQ(AppRelease::fromJson(release({{"signature", std::string(64, 'F')}})).build, 37);
  // Each entry spoils one thing. A build of 1.0 is refused for being a floating-point number
  // although its value is whole, and the last signature has the right length, 63 + 1 = 64, but
  // ends in a character that is not hexadecimal. The upper-case F accepted above shows that either
  // case will do.
  const Json refused[] = {
      release({{"build", 0}}),
      release({{"build", -3}}),
      release({{"build", 1.0}}),
      release({{"version", 2}}),
      release({{"package", "com.tavrinoshop.other"}}),
      release({{"signature", std::string(63, 'a')}}),
      release({{"signature", std::string(63, 'a') + "g"}}),
      Json::array(),
  };
  for (const Json& map : refused) {
    SCOPED_TRACE(map.dump());
    try {
      // Only AppReleaseFormatError is caught, so an error of another type leaking out of the
      // parser fails the test as well.
      AppRelease::fromJson(map);
      ADD_FAILURE() << "accepted";
    } catch (const AppReleaseFormatError& error) {
      EXPECT_STREQ(error.what(), "Version publiée incorrecte");
    }
  }
}

TEST_F(Diagnostics, ShowsIncidentsCopiesTheReportAndClears) {
  // A fixed start makes the times predictable: 1'709'286'030'400'000 plus the 1'500 microseconds
  // added below gives the 1'709'286'030'401'500 expected for the second incident. The step also
  // gives the two incidents different times.
  app_clock::set(std::int64_t{1'709'286'030'400'000});
  AppDiagnostics::instance().record("sale_checkout", "timeout", 0);
  app_clock::advance(std::chrono::microseconds(1'500));
  AppDiagnostics::instance().record("stock_save", "http", 422, Json("0123456789ab"));

  DiagnosticsPage page;
  QStringList texts = labels(page);
  EXPECT_TRUE(texts.contains(QStringLiteral("stock_save · http · HTTP 422")));
  EXPECT_TRUE(texts.contains(QStringLiteral("sale_checkout · timeout · HTTP 0")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Référence : 0123456789ab")));
  EXPECT_TRUE(texts.contains(diagnostics_page::localTimeText(1'709'286'030'401'500)));
  // Only the incident without a reference from the service says so.
  EXPECT_EQ(texts.count(QStringLiteral("Incident local : aucune référence serveur reçue.")), 1);
  // Newest first.
  EXPECT_LT(texts.indexOf(QStringLiteral("stock_save · http · HTTP 422")),
            texts.indexOf(QStringLiteral("sale_checkout · timeout · HTTP 0")));

  // Emptied first, so that the text read afterwards can only come from the click.
  QGuiApplication::clipboard()->clear();
  button(page, "diagnosticsCopy")->click();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied.toStdString(), AppDiagnostics::instance().report("indisponible"));
  EXPECT_TRUE(copied.contains(QStringLiteral("Version : indisponible")));
  EXPECT_TRUE(copied.contains(QStringLiteral("Incidents API de cette session : 2")));
  EXPECT_TRUE(labels(page).contains(QStringLiteral("Diagnostic copié. Collez-le dans votre message au support.")));

  // Incidents entered while the page is open show after "Actualiser".
  AppDiagnostics::instance().record("login", "network", 0);
  // The open page keeps showing what it read earlier; a new incident does not appear by itself.
  EXPECT_FALSE(labels(page).contains(QStringLiteral("login · network · HTTP 0")));
  button(page, "diagnosticsRefresh")->click();
  EXPECT_TRUE(labels(page).contains(QStringLiteral("login · network · HTTP 0")));

  button(page, "diagnosticsClear")->click();
  // Widgets released with deleteLater() remain children of the page until this event is delivered,
  // and labels() would still find their old texts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  texts = labels(page);
  EXPECT_TRUE(texts.contains(QStringLiteral("Aucun incident API enregistré dans cette session.")));
  EXPECT_FALSE(texts.contains(QStringLiteral("stock_save · http · HTTP 422")));
  button(page, "diagnosticsCopy")->click();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Incidents API de cette session : 0")));
}

TEST(DiagnosticsTime, MillisecondsAlwaysMicrosecondsWhenPresent) {
  // Whole milliseconds give three decimals, here .123; the 45 microseconds added below turn them
  // into six, .123045. The expected base goes through local time too, so the test holds in
  // whatever time zone it runs.
  const std::int64_t micros = 1'709'286'030'123'000;
  const QString base = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC)
                           .toLocalTime()
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(diagnostics_page::localTimeText(micros), base + QStringLiteral(".123"));
  EXPECT_EQ(diagnostics_page::localTimeText(micros + 45), base + QStringLiteral(".123045"));
}

TEST(DiagnosticsButton, OpensThePageThroughTheNavigator) {
  DiagnosticsPage* pushed = nullptr;
  DiagnosticsButton help([&](DiagnosticsPage* page) { pushed = page; });
  EXPECT_EQ(help.toolTip(), QStringLiteral("Assistance et diagnostic"));
  help.click();
  ASSERT_NE(pushed, nullptr);
  // The button hands the page to the callback and the callback's side owns it from then on, so the
  // test has to delete it.
  delete pushed;
}

// The page follows the appearance while it is open: dark background and
// light text in the dark theme, and back again.
TEST_F(Diagnostics, FollowsTheAppearanceLive) {
  WindowsThemeController& theme = WindowsThemeController::instance();
  // The theme controller is shared by the whole process, so the light mode is put back even when
  // the ASSERT below leaves the test early. The destructor swallows exceptions because one
  // escaping from it would end the program.
  struct Restore {
    ~Restore() {
      try {
        test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
      } catch (...) {
      }
    }
  } restore;
  try {
    test_support::await(theme.select(WindowsThemeController::Mode::Light));
  } catch (...) {
    // No store here: the mode changes all the same.
  }
  DiagnosticsPage page;
  page.resize(640, 480);
  page.show();
  // Paints the page afresh and samples a point 20 pixels from the right and bottom edges of the
  // 640 by 480 page, away from its texts.
  auto background = [&page] { return page.grab().toImage().pixelColor(620, 460); };
  auto ink = [&page] {
    QLabel* version = page.findChild<QLabel*>("diagnosticsVersion");
    // Applies any pending styling first; otherwise the palette could still hold the colours from
    // before the change.
    version->ensurePolished();
    return version->palette().color(QPalette::WindowText);
  };
  EXPECT_GT(background().lightness(), 200);
  EXPECT_LT(ink().lightness(), 100);
  try {
    test_support::await(theme.select(WindowsThemeController::Mode::Dark));
  } catch (...) {
  }
  // The selection may have thrown for want of a store, so this confirms that the mode did change
  // before the colours are judged.
  ASSERT_TRUE(theme.theme().scheme.dark);
  EXPECT_LT(background().lightness(), 80) << background().name().toStdString();
  EXPECT_GT(ink().lightness(), 180) << ink().name().toStdString();
  try {
    test_support::await(theme.select(WindowsThemeController::Mode::Light));
  } catch (...) {
  }
  EXPECT_GT(background().lightness(), 200);
}
