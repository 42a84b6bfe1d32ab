/*
 * Drives the PIN lock through a clock the tests move by hand, so no delay is really waited for. A
 * test builds a Lock from lock data, advances the clock and calls the guard's tick(), which
 * refreshes the countdown label and locks once the delay is used up. Activity events go straight
 * to the guarded content and take effect without a tick. PINs go through submit(), which has to
 * run the event loop because the dialog checks them on a worker. The clock and the appearance
 * controller are shared by the whole program, so they are put back when a test ends.
 */
#include <cmath>
#include <memory>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/channel.h"
#include "app/shell/windows_pin_guard.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/painted_contrast.h"

namespace {

// The same text goes into the derivation and into the lock data, so kPin gives the stored
// verifier. Changing it on one side only would turn the right PIN into a wrong one.
constexpr const char* kSalt = "c2FsdC1kZS1kZW1vbnN0cmF0aW9uLXBvdXItbGUtcGlu";
// Each PIN that reaches the worker costs this many rounds, and some tests send five or more; a
// larger count slows them all.
constexpr int kIterations = 1000;
const std::string kPin = "2468";

// Usable lock data for kPin. Without an argument the "seconds" key is absent, not null, and the
// guard falls back to 300 seconds.
Json lockData(std::optional<int> seconds = std::nullopt) {
  Json data = {{"enabled", true},
               {"verifier", windows_pin_guard::deriveWindowsPinNow(kPin, kSalt, kIterations)},
               {"salt", kSalt},
               {"iterations", kIterations}};
  if (seconds) data["seconds"] = *seconds;
  return data;
}

// A guard around a small workspace with the countdown in it, on a clock the
// test moves by hand.
struct Lock {
  // No value at all stands for lock data that was not loaded, which is a different state from data
  // without a PIN. The clock is set before the guard exists, so its first countdown starts from
  // the fixed time.
  explicit Lock(std::optional<Json> data) {
    app_clock::set(std::int64_t{1'700'000'000'000'000});
    content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    countdown = new WindowsPinCountdown(content);
    layout->addWidget(countdown);
    guard = std::make_unique<WindowsPinGuard>(content, std::move(data));
    // The handler keeps the address of this Lock. The declared destructor and the unique_ptr
    // member already rule out copying and moving; keep it that way.
    guard->setMessageHandler([this](const QString& text) { messages << text; });
    guard->resize(900, 600);
    guard->show();
  }
  // This body runs before the members are destroyed, so the guard is torn down with the clock
  // already reset.
  ~Lock() { app_clock::reset(); }
  // Rounded, not cut: a product such as 299.9 * 1e6 may fall just below the whole number, and
  // losing one microsecond would leave 299.9 + 0.1 short of the 300 second delay.
  void advance(double seconds) { app_clock::advance(std::chrono::microseconds(std::llround(seconds * 1e6))); }
  // sendEvent delivers before it returns, so the label can be checked right after the call.
  void key(bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), autoRepeat);
    QApplication::sendEvent(content, &press);
  }
  // A move has no button that caused it, hence NoButton; the held ones in `buttons` tell dragging
  // from hovering.
  void mouseMove(Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(content, &move);
  }
  void mousePress() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(content, &press);
  }
  QString label() const { return countdown->text(); }

  QWidget* content = nullptr;
  WindowsPinCountdown* countdown = nullptr;
  std::unique_ptr<WindowsPinGuard> guard;
  QStringList messages;
};

// Types a PIN and waits for the dialog's answer when it goes to the worker.
void submit(WindowsPinDialog* dialog, const QString& pin) {
  dialog->field()->setText(pin);
  // The spy must be connected before unlock(), or an answer given during that call would be missed
  // and the wait below would time out.
  QSignalSpy spy(dialog, &WindowsPinDialog::verified);
  dialog->unlock();
  // A quick worker may have answered before the event loop ran at all.
  if (spy.isEmpty() && dialog->verifying()) {
    // A failure here leaves only this helper, and the calling test goes on. Input refused without
    // a derivation does not get here, as verifying() is then false.
    ASSERT_TRUE(spy.wait(10000));
  }
}

}  // namespace

TEST(PinGuard, CountdownStatesAndTheirMessages) {
  {
    Lock lock(std::nullopt);
    EXPECT_EQ(lock.label(), QStringLiteral("PIN non chargé"));
    EXPECT_TRUE(lock.countdown->toolTip().startsWith(QStringLiteral("Verrouillage inactif : chargez")));
    lock.countdown->click();
    EXPECT_EQ(lock.messages, QStringList{QStringLiteral(
                                 "Le verrouillage PIN nécessite le correctif serveur puis une nouvelle ouverture de "
                                 "l’entreprise.")});
    // Far past the 300 second default: without lock data, elapsed time does not lock.
    lock.advance(10'000);
    lock.guard->tick();
    EXPECT_FALSE(lock.guard->locked());
    EXPECT_EQ(lock.guard->dialog(), nullptr);
  }
  {
    // Data that was loaded but has no verifier gives another label and message than no data at
    // all.
    Json noVerifier = {{"enabled", true}, {"salt", kSalt}, {"iterations", kIterations}};
    Lock lock(noVerifier);
    EXPECT_EQ(lock.label(), QStringLiteral("PIN non configuré"));
    lock.countdown->click();
    EXPECT_EQ(lock.messages, QStringList{QStringLiteral("Aucun PIN configuré pour ce compte sur le web.")});
    EXPECT_FALSE(lock.guard->locked());
  }
  {
    Json notEnabled = lockData();
    notEnabled["enabled"] = 1;  // only the boolean true enables it
    Lock lock(notEnabled);
    EXPECT_EQ(lock.label(), QStringLiteral("PIN non configuré"));
  }
  {
    Lock lock(lockData());
    EXPECT_EQ(lock.label(), QStringLiteral("05:00"));
    lock.countdown->click();  // locks at once
    EXPECT_TRUE(lock.guard->locked());
    ASSERT_NE(lock.guard->dialog(), nullptr);
    EXPECT_TRUE(lock.messages.isEmpty());
  }
  // Without a guard above it, the countdown shows nothing.
  WindowsPinCountdown alone;
  alone.show();
  EXPECT_TRUE(alone.text().isEmpty());
  EXPECT_EQ(alone.scope(), nullptr);
}

TEST(PinGuard, CountsDownAndOnlyRealActivityResetsIt) {
  Lock lock(lockData(90));
  EXPECT_EQ(lock.label(), QStringLiteral("01:30"));
  lock.advance(1);
  lock.guard->tick();
  EXPECT_EQ(lock.label(), QStringLiteral("01:29"));
  // 10.6 seconds have now passed. The elapsed time is cut to 10 and 90 - 10 = 80 gives 01:20;
  // cutting the remainder of 79.4 instead would give 01:19.
  lock.advance(9.6);  // whole seconds only
  lock.guard->tick();
  EXPECT_EQ(lock.label(), QStringLiteral("01:20"));

  lock.key(/*autoRepeat=*/true);
  lock.mouseMove(Qt::LeftButton);  // dragging
  lock.guard->tick();
  EXPECT_EQ(lock.label(), QStringLiteral("01:20"));

  lock.key();
  EXPECT_EQ(lock.label(), QStringLiteral("01:30"));

  lock.advance(30);
  // This tick brings the label down first. Without it the label would still read 01:30 and the
  // check after the move would prove nothing.
  lock.guard->tick();
  lock.mouseMove(Qt::NoButton);  // hovering
  EXPECT_EQ(lock.label(), QStringLiteral("01:30"));

  lock.advance(30);
  lock.guard->tick();
  lock.mousePress();
  EXPECT_EQ(lock.label(), QStringLiteral("01:30"));

  // Holding a key does not keep the lock away.
  for (int i = 0; i < 90; ++i) {
    // The mouse press above restarted the delay at the current time, so the 90th step reaches
    // exactly 90 seconds. One repeat counted as activity would push the lock past the end of the
    // loop.
    lock.advance(1);
    lock.key(/*autoRepeat=*/true);
    lock.guard->tick();
  }
  EXPECT_TRUE(lock.guard->locked());
  EXPECT_EQ(lock.label(), QStringLiteral("00:00"));
}

TEST(PinGuard, LocksAfterTheDelayAndUnlocksWithTheRightPinOnly) {
  Lock lock(lockData());  // no "seconds": 300
  // 299.9 counts as 299 whole seconds, one short of the delay; the next 0.1 makes it 300.
  lock.advance(299.9);
  lock.guard->tick();
  EXPECT_FALSE(lock.guard->locked());
  lock.advance(0.1);
  lock.guard->tick();
  ASSERT_TRUE(lock.guard->locked());
  WindowsPinDialog* dialog = lock.guard->dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());

  // Activity while locked changes nothing; Escape and close requests are refused.
  lock.key();
  EXPECT_EQ(lock.guard->remainingSeconds(), 0);
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->reject();
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(lock.guard->locked());

  submit(dialog, QString());
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Saisissez votre code PIN."));
  EXPECT_EQ(dialog->wrongCount(), 0);

  // Four at most: a fifth wrong PIN starts the waiting period and sets the count back to 0.
  for (int i = 1; i <= 4; ++i) {
    submit(dialog, QStringLiteral("0000"));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Code PIN incorrect."));
    EXPECT_EQ(dialog->wrongCount(), i);
    EXPECT_TRUE(dialog->field()->text().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
  }
  QPointer<WindowsPinDialog> first(dialog);
  // Connected after the lock came up, so the one signal counted below is the unlocking.
  QSignalSpy unlocked(lock.guard.get(), &WindowsPinGuard::lockedChanged);
  submit(dialog, QString::fromStdString(kPin));
  EXPECT_FALSE(lock.guard->locked());
  EXPECT_EQ(unlocked.count(), 1);
  EXPECT_EQ(lock.label(), QStringLiteral("05:00"));
  // Runs a pending deleteLater() at once, since a deferred delete is not handled by simply
  // returning to the test. The QPointer then shows that the old dialog is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  // The next lock starts a fresh dialog.
  lock.guard->lock();
  ASSERT_NE(lock.guard->dialog(), nullptr);
  EXPECT_EQ(lock.guard->dialog()->wrongCount(), 0);
  EXPECT_TRUE(lock.guard->dialog()->errorText().isEmpty());
}

// The lock blocks every window of the program, also one without a parent.
TEST(PinGuard, TheLockBlocksWindowsWithoutAParent) {
  Lock lock(lockData());
  // Having no parent, this window is reached only by application-wide modality; a dialog modal to
  // its own window chain would leave it usable.
  QWidget preview;
  auto* button = new QPushButton(QStringLiteral("Imprimer"), &preview);
  preview.resize(300, 200);
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  QSignalSpy clicks(button, &QPushButton::clicked);
  // Through the window system, where modal blocking applies.
  auto click = [&] {
    // The button is a direct child of the window, so its geometry is already in window
    // coordinates.
    QTest::mouseClick(preview.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
  };

  lock.guard->lock();
  ASSERT_TRUE(lock.guard->locked());
  EXPECT_EQ(QApplication::activeModalWidget(), lock.guard->dialog());
  click();
  EXPECT_EQ(clicks.count(), 0);

  submit(lock.guard->dialog(), QString::fromStdString(kPin));
  ASSERT_FALSE(lock.guard->locked());
  // The same click now gets through, which shows that the first was blocked and did not simply
  // miss the button.
  click();
  EXPECT_EQ(clicks.count(), 1);
}

// The lock card is drawn in the appearance in use, like every other dialog:
// one locked in dark, and one shown while the appearance changes under it
// (a stored choice read after the lock came up), whichever way it goes.
TEST(PinGuard, TheLockCardTakesTheAppearanceInUse) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  auto& controller = WindowsThemeController::instance();
  // The controller outlives the test, so the mode found here is selected again at the end.
  const auto before = controller.mode();
  using Mode = WindowsThemeController::Mode;
  auto expectLook = [](WindowsPinDialog* dialog, Mode mode) {
    SCOPED_TRACE(mode == Mode::Dark ? "dark" : "light");
    // Lets pending style and layout work reach the card before it is grabbed.
    QApplication::processEvents();
    auto* card = dialog->findChild<QFrame*>("pinCard");
    ASSERT_NE(card, nullptr);
    const QImage image = card->grab().toImage();
    // Taken near the left edge at mid-height, where the card shows only its fill. This colour is
    // the ground for the contrast checks below, so content placed there would upset them.
    const QColor fill = image.pixelColor(8, image.height() / 2);
    EXPECT_EQ(fill, desktop_ui::desktopSurface(card));
    // The lock sits on a tile of its own, above the title.
    const QRect tile = card->findChild<QLabel*>("pinIcon")->geometry();
    EXPECT_NE(image.pixelColor(tile.center().x(), tile.top() + 6), fill);
    for (const char* name : {"pinTitle", "pinSubtitle", "pinLabel"}) {
      const QRect area = card->findChild<QLabel*>(name)->geometry();
      EXPECT_GE(test_support::strongestContrast(image, area, fill), 4.5) << name;
    }
    // The typed PIN on its field; the bold action text on the button (the
    // light blue button gives 4.4).
    dialog->field()->setText(QStringLiteral("24"));
    const std::pair<QWidget*, double> inked[] = {{dialog->field(), 4.5}, {dialog->findChild<QWidget*>("pinUnlock"), 3.0}};
    for (auto [w, least] : inked) {
      const QImage shown = w->grab().toImage();
      // The sample point must stay clear of the text, or the contrast would be measured from the
      // ink.
      const QColor ground = shown.pixelColor(shown.width() / 10, shown.height() / 2);
      EXPECT_GE(test_support::strongestContrast(shown, shown.rect(), ground), least) << w->objectName().toStdString();
    }
    dialog->field()->clear();
  };
  for (auto [first, second] : {std::pair{Mode::Dark, Mode::Light}, std::pair{Mode::Light, Mode::Dark}}) {
    controller.select(first);
    Lock lock(lockData());
    lock.guard->lock();
    ASSERT_NE(lock.guard->dialog(), nullptr);
    expectLook(lock.guard->dialog(), first);
    controller.select(second);
    expectLook(lock.guard->dialog(), second);
  }
  controller.select(before);
  // The channel holds the address of the local messenger and must let go of it before the test
  // returns.
  channel::setMessenger(nullptr);
}

// Zero is kept as a real delay, while a negative one becomes 300. The clock does not move here:
// zero elapsed seconds already reach the delay, so the tick after unlocking locks again.
TEST(PinGuard, ZeroDelayLocksAtEveryFirstTick) {
  Lock lock(lockData(0));
  lock.guard->tick();
  ASSERT_TRUE(lock.guard->locked());
  submit(lock.guard->dialog(), QString::fromStdString(kPin));
  ASSERT_FALSE(lock.guard->locked());
  lock.guard->tick();
  EXPECT_TRUE(lock.guard->locked());
}

TEST(PinGuard, FiveWrongPinsBlockForThirtySeconds) {
  Lock lock(lockData());
  lock.guard->lock();
  WindowsPinDialog* dialog = lock.guard->dialog();
  ASSERT_NE(dialog, nullptr);
  for (int i = 0; i < 4; ++i) submit(dialog, QStringLiteral("1111"));
  submit(dialog, QStringLiteral("1111"));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Code PIN incorrect. Patientez 30 secondes."));
  EXPECT_EQ(dialog->wrongCount(), 0);

  // 29.999 seconds are left and the message says 30, as the wait is rounded up.
  lock.advance(0.001);
  submit(dialog, QString::fromStdString(kPin));  // even the right PIN waits
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Patientez 30 secondes avant de réessayer."));
  // A PIN refused because of the wait stays in the field, whereas a wrong one is cleared.
  EXPECT_EQ(dialog->field()->text(), QString::fromStdString(kPin));
  EXPECT_TRUE(lock.guard->locked());

  // 10.501 seconds have passed and 19.499 are left, shown as 20.
  lock.advance(10.5);
  submit(dialog, QStringLiteral("1111"));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Patientez 20 secondes avant de réessayer."));
  EXPECT_EQ(dialog->wrongCount(), 0);

  // 30.001 seconds in total. The next wrong PIN is checked again and starts a new count at 1.
  lock.advance(19.5);  // the block has ended
  submit(dialog, QStringLiteral("1111"));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Code PIN incorrect."));
  EXPECT_EQ(dialog->wrongCount(), 1);
}

TEST(PinGuard, UnusableDerivationSettingsAreRefusedWithoutCounting) {
  struct Case {
    const char* name;
    Json change;
  };
  // The first row sits one above the limit. The second does not fit in 32 bits, so it has to be
  // refused before any narrowing. 1000.0 has the right value but is stored as a floating-point
  // number, which is not accepted.
  const Case cases[] = {
      {"count above the ceiling", {{"iterations", windows_pin_guard::kMaxLockIterations + 1}}},
      {"huge count", {{"iterations", 50'000'000'000LL}}},
      {"count not an integer", {{"iterations", 1000.0}}},
      {"salt not a text", {{"salt", 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json data = lockData();
    data.update(c.change);
    Lock lock(data);
    lock.guard->lock();
    WindowsPinDialog* dialog = lock.guard->dialog();
    ASSERT_NE(dialog, nullptr);
    // The PIN is right, so the refusal can come only from the changed setting.
    submit(dialog, QString::fromStdString(kPin));
    EXPECT_FALSE(dialog->verifying());
    EXPECT_TRUE(dialog->errorText().startsWith(QStringLiteral("Vérification impossible")));
    EXPECT_EQ(dialog->wrongCount(), 0);
    EXPECT_TRUE(lock.guard->locked());
  }
}

TEST(PinGuard, VerifierComparisonIsExact) {
  Json upper = lockData();
  // The derivation gives lower-case hex. In upper case it spells the same bytes but is another
  // text, and the comparison is on the text.
  upper["verifier"] = QString::fromStdString(upper["verifier"].get<std::string>()).toUpper().toStdString();
  Lock lock(upper);
  lock.guard->lock();
  submit(lock.guard->dialog(), QString::fromStdString(kPin));
  EXPECT_EQ(lock.guard->dialog()->errorText(), QStringLiteral("Code PIN incorrect."));

  EXPECT_TRUE(windows_pin_guard::sameVerifier("abc", "abc"));
  // A common beginning is not enough; the lengths must match too.
  EXPECT_FALSE(windows_pin_guard::sameVerifier("abc", "abcd"));
  EXPECT_FALSE(windows_pin_guard::sameVerifier("", "a"));
  // 6000 / 60 = 100: minutes are neither turned into hours nor cut to two digits.
  EXPECT_EQ(windows_pin_guard::countdownLabel(6000), QStringLiteral("100:00"));
  EXPECT_EQ(windows_pin_guard::lockDelay(Json{{"seconds", -5}}), 300);
  // Fractions are dropped, not rounded; negative and null delays fall back to 300.
  EXPECT_EQ(windows_pin_guard::lockDelay(Json{{"seconds", 90.9}}), 90);
  EXPECT_EQ(windows_pin_guard::lockDelay(Json{{"seconds", nullptr}}), 300);
}

TEST(PinGuard, DerivationMatchesPbkdf2) {
  // RFC 7914 test vector for PBKDF2-HMAC-SHA256 ("passwd", "salt", 1 round).
  EXPECT_EQ(windows_pin_guard::deriveWindowsPinNow("passwd", "salt", 1),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  EXPECT_EQ(windows_pin_guard::deriveWindowsPinNow("passwd", "salt", 0),
            windows_pin_guard::deriveWindowsPinNow("passwd", "salt", 1));
}
