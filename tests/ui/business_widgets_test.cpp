/*
 * Drives the business widgets, the theme colours, the action sheet, the URL opener and the history
 * notice as a user would, and checks the text, focus, geometry and results they give. Widgets are
 * found by object name, so those names are part of what is tested. The theme mode, the channel
 * messenger and the URL opener are shared by the whole process: a test that changes one puts it
 * back before it ends. Sheet tests act on the open sheet first and only then await its task.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/history_snapshot_notice.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"

using test_support::await;

namespace {
// Counts visible bars only: a bar that was replaced or has expired may still be a child of the
// window, and it must not count as shown.
QList<QWidget*> shownBars(QWidget* window) {
  QList<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>("businessMessageBar")) {
    if (w->isVisible()) out << w;
  }
  return out;
}
}  // namespace

TEST(BusinessWidgetsTest, SecondMessageReplacesTheFirstAtOnce) {
  QWidget window;
  window.resize(800, 600);
  auto* inner = new QWidget(&window);
  window.show();
  business_widgets::businessMessage(inner, QStringLiteral("Premier"));
  business_widgets::businessMessage(inner, std::string("Second"));
  const auto bars = shownBars(&window);
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars[0]->findChild<QLabel*>("businessMessageText")->text(), "Second");
  EXPECT_LE(bars[0]->geometry().bottom(), window.height());
  // A failure shows by its message; it goes away by itself.
  QWidget* bar = business_widgets::businessMessage(inner, std::runtime_error("Réseau indisponible"),
                                                   std::chrono::milliseconds(30));
  EXPECT_EQ(bar->findChild<QLabel*>("businessMessageText")->text(), "Réseau indisponible");
  // The event loop has to run for the bar's 30 ms to elapse; 80 ms leaves 50 ms of margin.
  test_support::spin(std::chrono::milliseconds(80));
  EXPECT_TRUE(shownBars(&window).isEmpty());
  // Without a widget to show it on, the message is dropped and null comes back, so callers must be
  // ready for a null bar.
  EXPECT_EQ(business_widgets::businessMessage(nullptr, QStringLiteral("x")), nullptr);
}

TEST(BusinessWidgetsTest, TotalRowPrintsTwoDecimalsWithoutGrouping) {
  std::unique_ptr<QWidget> row(business_widgets::totalRow("Total", 1234.5, "HTG", true));
  EXPECT_EQ(row->findChild<QLabel*>("totalRowAmount")->text(), "1234.50 HTG");
  // The fourth argument picks the weight of the amount: true gives 700, and leaving it out gives
  // 500, as the second row shows.
  EXPECT_TRUE(row->findChild<QLabel*>("totalRowAmount")->styleSheet().contains("700"));
  std::unique_ptr<QWidget> plain(business_widgets::totalRow("Remise", 0.125, "USD"));
  // 0.125 is exact in binary, so this is a true tie: it must round up to 0.13, where rounding half
  // to even would print 0.12.
  EXPECT_EQ(plain->findChild<QLabel*>("totalRowAmount")->text(), "0.13 USD");
  EXPECT_TRUE(plain->findChild<QLabel*>("totalRowAmount")->styleSheet().contains("500"));
}

TEST(BusinessWidgetsTest, NumericFieldTakesDecimalsAndNoSign) {
  auto* edit = new QLineEdit;
  std::unique_ptr<QWidget> field(business_widgets::businessField(edit, "Montant", {.enabled = false, .numeric = true}));
  EXPECT_EQ(business_widgets::fieldEdit(field.get()), edit);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(field->findChild<QLabel*>("businessFieldLabel")->text(), "Montant");
  const QValidator* validator = edit->validator();
  ASSERT_NE(validator, nullptr);
  struct Case {
    QString text;
    bool ok;
  };
  // Both decimal separators pass, and so does an empty field, which lets an amount be left blank.
  // A sign, a second separator or an exponent must not be Acceptable; Intermediate and Invalid
  // both count as refused here.
  for (const Case& c : {Case{"12.5", true}, Case{"12,5", true}, Case{"", true}, Case{"-3", false},
                        Case{"1.2.3", false}, Case{"1e5", false}}) {
    // validate() takes its text by non-const reference and may rewrite it, so it gets a copy and
    // the failure message still prints the original case.
    QString text = c.text;
    int pos = 0;
    EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.ok) << c.text.toStdString();
  }
  // With a null edit the field supplies its own, and without the numeric option that edit has no
  // validator.
  std::unique_ptr<QWidget> textField(business_widgets::businessField(nullptr, "Nom"));
  EXPECT_EQ(business_widgets::fieldEdit(textField.get())->validator(), nullptr);
}

TEST(BusinessWidgetsTest, ReturnMovesToTheNextField) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(business_widgets::businessField(first, "Nom"));
  layout->addWidget(business_widgets::businessField(second, "Téléphone"));
  window.show();
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Return);
  // The window's own focusWidget() is asked because it answers even when the window is not active,
  // while QApplication::focusWidget() would need an active window.
  EXPECT_EQ(window.focusWidget(), second);
}

TEST(BusinessWidgetsTest, ErrorPanelRetries) {
  int retries = 0;
  std::unique_ptr<QWidget> panel(business_widgets::errorPanel("Lecture du stockage impossible. Disque plein", [&] { ++retries; }));
  EXPECT_EQ(panel->findChild<QLabel*>("errorPanelMessage")->text(), "Lecture du stockage impossible. Disque plein");
  auto* retry = panel->findChild<QPushButton*>("errorPanelRetry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), "Réessayer");
  retry->click();
  EXPECT_EQ(retries, 1);
}

TEST(BusinessWidgetsTest, ThemeColoursIgnoreTheGivenColourAndFollowTheMode) {
  // This messenger is a local, and the channel keeps a pointer to it: the pointer is cleared on
  // the last line, before the messenger goes out of scope.
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  auto& controller = WindowsThemeController::instance();
  // The controller is a singleton, so the mode found here is selected again at the end, while the
  // messenger is still set.
  const auto before = controller.mode();
  controller.select(WindowsThemeController::Mode::Light);
  // Red and green both give white, which shows that the colour passed in has no effect.
  EXPECT_EQ(desktop_ui::desktopSurface(nullptr, Qt::red), QColor(Qt::white));
  EXPECT_EQ(desktop_ui::desktopSurface(nullptr, Qt::green), QColor(Qt::white));
  EXPECT_EQ(desktop_ui::desktopBackground(nullptr, Qt::red), QColor(0xE9EEF3));
  EXPECT_EQ(desktop_ui::desktopMuted(nullptr), QColor(0x526174));
  EXPECT_EQ(desktop_ui::desktopPanelShape(nullptr).border, QColor(0xCFE2F1));
  controller.select(WindowsThemeController::Mode::Dark);
  EXPECT_EQ(desktop_ui::desktopSurface(nullptr, Qt::red), QColor(0x202B3B));
  EXPECT_EQ(desktop_ui::desktopBackground(nullptr), QColor(0x151C26));
  EXPECT_EQ(desktop_ui::desktopMuted(nullptr), QColor(0xB3C2D5));
  EXPECT_EQ(desktop_ui::desktopPanelShape(nullptr).radius, 4);
  controller.select(before);
  channel::setMessenger(nullptr);
}

TEST(BusinessWidgetsTest, ConstrainKeepsTheChildTopLeftAndNarrow) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // The layout's default margins would shift the child, and the check for position (0, 0) would
  // then fail.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* child = new QLabel("Contenu");
  // An expanding child would fill all 800 pixels, so a width of 300 can only come from the
  // constraint.
  child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(desktop_ui::desktopConstrain(child, 300));
  window.resize(800, 400);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(child->width(), 300);
  EXPECT_EQ(child->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
  window.resize(200, 400);
  QApplication::processEvents();
  // The 300 is an upper limit and not a fixed width: in a window of 200 the child shrinks to 200.
  EXPECT_EQ(child->width(), 200);
}

TEST(BusinessWidgetsTest, ActionSheetCompletesWithTheValueOrNone) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  // "Fermer" closes without a result.
  {
    auto task = desktop_ui::desktopActionSheet<int>(&window, [](desktop_ui::ActionSheet<int>& sheet) {
      return new QLabel("Choix", sheet.context());
    });
    // The sheet is already up when the call returns, before anything awaits the task; the test
    // relies on this to reach the sheet and act on it.
    auto* sheet = desktop_ui::topmostSheet(&window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panel()->width(), 440);
    sheet->findChild<QPushButton*>("desktopActionSheetClose")->click();
    EXPECT_EQ(await(std::move(task)), std::nullopt);
  }
  // A click outside the panel closes without a result.
  {
    auto task = desktop_ui::desktopActionSheet<int>(&window, [](desktop_ui::ActionSheet<int>&) { return new QLabel("x"); });
    auto* sheet = desktop_ui::topmostSheet(&window);
    // The position is relative to the sheet, whose top left corner lies outside the panel.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(await(std::move(task)), std::nullopt);
  }
  // The content closes it with a value.
  {
    QPushButton* pick = nullptr;
    auto task = desktop_ui::desktopActionSheet<QString>(&window, [&](desktop_ui::ActionSheet<QString>& sheet) {
      pick = new QPushButton("Espèces");
      // The sheet is captured by reference, which holds because the button is the sheet's content
      // and is not clicked once the sheet is gone.
      QObject::connect(pick, &QPushButton::clicked, [&sheet] { sheet.close(QStringLiteral("cash")); });
      return pick;
    });
    pick->click();
    EXPECT_EQ(await(std::move(task)), std::optional<QString>("cash"));
    EXPECT_EQ(desktop_ui::topmostSheet(&window), nullptr);
  }
  // The shared close of cancel buttons closes the topmost dialog.
  {
    auto task = desktop_ui::desktopActionSheet<int>(&window, [](desktop_ui::ActionSheet<int>&) { return new QLabel("x"); });
    EXPECT_TRUE(desktop_ui::closeTopmost(&window));
    EXPECT_EQ(await(std::move(task)), std::nullopt);
  }
}

TEST(BusinessWidgetsTest, UrlOpenerIsReplaceable) {
  QList<QUrl> opened;
  auto previous = desktop_ui::setUrlOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  EXPECT_TRUE(desktop_ui::openUrl(QUrl("https://example.test/a.php")));
  // Restored before the assertions: ASSERT_EQ returns from the test when it fails, and the
  // replacement opener would stay behind with a reference to the dead `opened` list.
  desktop_ui::setUrlOpener(previous);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), "https://example.test/a.php");
}

TEST(HistorySnapshotNoticeTest, SaysWhereTheListComesFrom) {
  // A time without a zone is read as local time, so the expected text is the same on every
  // machine.
  const QString localDate = history_snapshot_notice::snapshotDate(Json("2025-03-03T09:05:00"));
  EXPECT_EQ(localDate, "03/03/2025 à 09:05");
  EXPECT_EQ(history_snapshot_notice::snapshotDate(Json("2025-03-03 09:05:00")), "03/03/2025 à 09:05");
  // A time ending in Z is converted to local time, so the expected text is computed: at UTC+1,
  // 09:05 becomes 10:05.
  const QDateTime utc(QDate(2025, 3, 3), QTime(9, 5), Qt::UTC);
  EXPECT_EQ(history_snapshot_notice::snapshotDate(Json("2025-03-03T09:05:00Z")),
            utc.toLocalTime().toString("dd/MM/yyyy") + " à " + utc.toLocalTime().toString("HH:mm"));
  EXPECT_EQ(history_snapshot_notice::snapshotDate(Json("hier")), "date inconnue");
  EXPECT_EQ(history_snapshot_notice::snapshotDate(Json(12)), "date inconnue");

  int refreshed = 0;
  HistorySnapshotNotice received(Json{{"saved_at", "2025-03-03T09:05:00"}, {"local_copy", false},
                                      {"offline_available", false}},
                                 [&] { ++refreshed; });
  EXPECT_EQ(received.text(), "Données reçues · 03/03/2025 à 09:05 · non sauvegardées sur cet ordinateur");
  auto* refresh = received.findChild<QAbstractButton*>("historySnapshotRefresh");
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->toolTip(), "Actualiser depuis le serveur");
  refresh->click();
  EXPECT_EQ(refreshed, 1);

  // A saved_at that is present but unreadable still gives a notice, with "date inconnue"; when the
  // key is absent, as in `undated` below, the notice stays empty.
  HistorySnapshotNotice local(Json{{"saved_at", "n/a"}, {"local_copy", true}}, nullptr);
  EXPECT_EQ(local.text(), "Copie locale · date inconnue");
  HistorySnapshotNotice none(Json(nullptr), nullptr);
  EXPECT_TRUE(none.text().isEmpty());
  EXPECT_EQ(none.findChild<QAbstractButton*>(), nullptr);
  HistorySnapshotNotice undated(Json{{"local_copy", true}}, nullptr);
  EXPECT_TRUE(undated.text().isEmpty());
}
