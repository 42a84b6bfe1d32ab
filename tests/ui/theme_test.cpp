/*
 * Checks the light and dark appearance from the stored preference up to the pixels. The controller
 * tests run select() and load() against fake stores: a selection changes the mode at once and its
 * write follows, while a load may change the mode only if nothing was chosen in the meantime. The
 * store is reached through one messenger set on the channel, so a test that uses the store puts
 * its fake in place before the controller's first call. The later tests check the palette values,
 * then draw real widgets into images and measure contrast between colours.
 */
#include <gtest/gtest.h>

#include <deque>

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

using test_support::await;
using Mode = WindowsThemeController::Mode;

namespace {

// Reads the saved value back through the channel, past the controller, so a messenger must be in
// place when it is called.
std::optional<std::string> stored() { return await(local_store::read(WindowsThemeController::kStorageKey)); }

// A store channel whose replies the test hands out one by one.
struct HeldStore {
  // Each call is queued with its responder and stays unanswered until the test replies, which lets
  // a test look at the controller while a read or write is still pending.
  embedding::LocalMessenger messenger;
  struct Call {
    std::string method;
    Json arguments;
    embedding::Responder reply;
  };
  // Answering calls[0] can make the controller send its next call, which is pushed here while that
  // reply may still be running. A deque keeps references to its elements valid on push_back; a
  // vector could move them.
  std::deque<Call> calls;
  HeldStore() {
    // The handler captures this, so the object must stay where it was built. Tests declare it
    // before the controller, which is therefore destroyed first.
    messenger.setHandler(embedding::kCatalogChannel,
                         [this](const std::string& method, const Json& args, embedding::Responder reply) {
                           calls.push_back({method, args, reply});
                         });
    channel::setMessenger(&messenger);
  }
  // The channel holds a plain pointer to the messenger member, so it is cleared before that member
  // goes away.
  ~HeldStore() { channel::setMessenger(nullptr); }
};

}  // namespace

TEST(ThemeTest, StoredAppearanceReadsDarkOnlyWhenExactlyDark) {
  struct Case {
    std::optional<std::string> value;
    Mode expected;
  };
  const Case cases[] = {{"dark", Mode::Dark}, {"Dark", Mode::Light}, {"", Mode::Light},
                        {std::nullopt, Mode::Light}, {"light", Mode::Light}, {"sombre", Mode::Light}};
  for (const Case& c : cases) {
    test_support::TestMessenger messenger;
    WindowsThemeController controller;
    // Start from dark so that "light" is really applied by the load.
    await(controller.select(Mode::Dark));
    if (c.value) {
      await(local_store::write(WindowsThemeController::kStorageKey, *c.value));
    } else {
      // The select above has stored "dark", so the key must be removed to get a real "no value"
      // case.
      await(local_store::clear(WindowsThemeController::kStorageKey));
    }
    // For "Dark" the mode is Dark before this line and must be Light after it: a value that is
    // present but not exactly "dark" counts as light, and so does a missing one.
    await(controller.load());
    EXPECT_EQ(controller.mode(), c.expected) << (c.value ? *c.value : "<none>");
  }
}

// Two failing stores are needed. Ending in Light after starting in Light could also be a reset to
// the default, so the second block starts from Dark.
TEST(ThemeTest, LoadFailuresLeaveTheModeUnchanged) {
  {
    test_support::FaultyStore failing;
    failing.failEverything();
    failing.failure = "Stockage local indisponible (Windows 5)";
    WindowsThemeController controller;
    await(controller.load());
    EXPECT_EQ(controller.mode(), Mode::Light);
  }
  {
    embedding::LocalMessenger empty;  // no handler: not implemented
    channel::setMessenger(&empty);
    WindowsThemeController controller;
    // The write fails and the error reaches the caller, yet the mode has already changed and stays
    // Dark.
    EXPECT_ANY_THROW(await(controller.select(Mode::Dark)));
    await(controller.load());
    EXPECT_EQ(controller.mode(), Mode::Dark);
    // The messenger is a local of this block, so the channel must let go of it before the block
    // ends.
    channel::setMessenger(nullptr);
  }
}

// The read is pending when the user picks dark; the late "light" answer must not undo that choice,
// and "dark" must still be written.
TEST(ThemeTest, SelectionDuringTheStartUpReadWins) {
  HeldStore store;
  WindowsThemeController controller;
  auto loading = controller.load();
  ASSERT_EQ(store.calls.size(), 1u);
  EXPECT_EQ(store.calls[0].method, "read");
  auto selecting = controller.select(Mode::Dark);
  EXPECT_EQ(controller.mode(), Mode::Dark);
  // The stored value arrives after the selection, so applying it here would flip the mode back.
  store.calls[0].reply.success(Json("light"));
  await(std::move(loading));
  EXPECT_EQ(controller.mode(), Mode::Dark);
  ASSERT_EQ(store.calls.size(), 2u);
  EXPECT_EQ(store.calls[1].arguments["value"], "dark");
  store.calls[1].reply.success();
  await(std::move(selecting));
}

TEST(ThemeTest, WritesRunOneAtATimeInSelectionOrder) {
  HeldStore store;
  WindowsThemeController controller;
  int changes = 0;
  // Counts real mode changes: Light to Dark and Dark to Light make two, and choosing Light again
  // later must leave the count at two.
  QObject::connect(&controller, &WindowsThemeController::modeChanged, [&] { ++changes; });
  auto first = controller.select(Mode::Dark);
  auto second = controller.select(Mode::Light);
  EXPECT_EQ(controller.mode(), Mode::Light);
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(store.calls.size(), 1u);  // the second waits for the first
  EXPECT_EQ(store.calls[0].arguments["value"], "dark");
  // Only the first selection's task gets this error; the second has its own write and its own
  // result.
  store.calls[0].reply.error("storage", "Ecriture impossible (Windows 112)");
  EXPECT_THROW(await(std::move(first)), ChannelError);
  // Gives the event loop time to send the waiting write.
  test_support::spin(std::chrono::milliseconds(5));
  // A failed write does not stop the next one.
  ASSERT_EQ(store.calls.size(), 2u);
  EXPECT_EQ(store.calls[1].method, "write");
  EXPECT_EQ(store.calls[1].arguments["key"], WindowsThemeController::kStorageKey);
  EXPECT_EQ(store.calls[1].arguments["value"], "light");
  store.calls[1].reply.success();
  await(std::move(second));
  // Choosing the current mode writes it again without a change on screen.
  auto again = controller.select(Mode::Light);
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(store.calls.size(), 3u);
  EXPECT_EQ(store.calls[2].arguments["value"], "light");
  store.calls[2].reply.success();
  await(std::move(again));
  // Every select() counts, including the one whose write failed and the one that repeated the
  // current mode.
  EXPECT_EQ(controller.selectionCount(), 3);
}

// Both selections are started before either is awaited. Writes that overtook each other could
// leave "dark" stored under a light screen, and the next start would then read the wrong one.
TEST(ThemeTest, QuickSelectionsEndWithTheLastStored) {
  test_support::TestMessenger messenger;
  WindowsThemeController controller;
  auto first = controller.select(Mode::Dark);
  auto second = controller.select(Mode::Light);
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(stored(), std::optional<std::string>("light"));
  await(controller.select(Mode::Dark));
  EXPECT_EQ(stored(), std::optional<std::string>("dark"));
  WindowsThemeController next;  // the next start
  await(next.load());
  EXPECT_EQ(next.mode(), Mode::Dark);
}

TEST(ThemeTest, MenuShowsTheModeAndReportsAFailedWrite) {
  test_support::FaultyStore failing;
  failing.failEverything();
  failing.failure = "Ecriture impossible (Windows 5)";
  WindowsThemeController controller;
  QWidget window;
  window.resize(600, 400);
  auto* layout = new QVBoxLayout(&window);
  // The window is declared after the controller, so it is destroyed first and takes the button
  // with it while the controller still exists.
  auto* button = new WindowsThemeButton(&window, &controller);
  layout->addWidget(button);
  window.show();
  EXPECT_EQ(button->toolTip(), "Apparence : clair ou sombre");
  EXPECT_TRUE(button->lightAction()->isChecked());
  EXPECT_EQ(button->lightAction()->text(), "Clair");
  EXPECT_EQ(button->darkAction()->text(), "Sombre");

  button->darkAction()->trigger();
  // The trigger only starts the write; the failure and its message bar need the event loop to run.
  test_support::spin(std::chrono::milliseconds(10));
  EXPECT_EQ(controller.mode(), Mode::Dark);
  EXPECT_TRUE(button->darkAction()->isChecked());
  auto* bar = window.findChild<QWidget*>("businessMessageBar");
  ASSERT_NE(bar, nullptr);
  auto* text = bar->findChild<QLabel*>("businessMessageText");
  EXPECT_EQ(text->text(), "Thème appliqué. La préférence n’a pas pu être enregistrée sur cet ordinateur.");
  // The next selection still tries its write.
  button->lightAction()->trigger();
  test_support::spin(std::chrono::milliseconds(10));
  // One write attempt for dark and one for light: the first failure does not switch saving off.
  EXPECT_EQ(failing.writes, 2);
  EXPECT_EQ(controller.mode(), Mode::Light);
}

TEST(ThemeTest, DesktopPaletteReplacesTheSchemeRoles) {
  const auto light = windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme());
  const auto dark = windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme(), true);
  // A QColor built from a plain RGB number ignores the alpha byte, so these six-digit values are
  // opaque.
  EXPECT_EQ(light.scheme.primary, QColor(0x0867B7));
  EXPECT_EQ(light.scheme.onSurface, QColor(0x243247));
  EXPECT_EQ(light.scaffoldBackground, QColor(0xE9EEF3));
  EXPECT_EQ(light.dividerColor, QColor(0xE1EDF5));
  EXPECT_EQ(light.filledForeground, QColor(Qt::white));
  EXPECT_FALSE(light.scheme.dark);
  EXPECT_TRUE(dark.scheme.dark);
  EXPECT_EQ(dark.scheme.primary, QColor(0x83BBFF));
  EXPECT_EQ(dark.scheme.surface, QColor(0x202B3B));
  EXPECT_EQ(dark.scaffoldBackground, QColor(0x151C26));
  EXPECT_EQ(dark.filledForeground, QColor(0x082B4F));
  EXPECT_EQ(dark.filledDisabledBackground, QColor(0x344050));
  // Roles outside the palette come from the seed: errors stay red-ish and readable.
  EXPECT_GT(light.scheme.error.red(), light.scheme.error.blue());
  EXPECT_GT(dark.scheme.error.lightness(), light.scheme.error.lightness());
  // Elevated buttons keep the base theme's style.
  EXPECT_EQ(light.elevated.radius, 12);
  EXPECT_EQ(light.filled.radius, 4);
  const QString sheet = windows_desktop_style::styleSheet(dark);
  // The sheet must carry the dark primary and the dark text colour of filled buttons, written in
  // upper-case hex.
  EXPECT_TRUE(sheet.contains("#83BBFF"));
  EXPECT_TRUE(sheet.contains("#082B4F"));
}

namespace {
// Relative luminance, from 0 for black to 1 for white. Each sRGB channel is made linear first; the
// weights add up to 1, with green counting most.
double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Ratio of the lighter to the darker luminance, so the argument order does not matter. White on
// black gives 1.05 / 0.05 = 21, and two equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
  double x = luminance(a), y = luminance(b);
  if (x < y) std::swap(x, y);
  return (x + 0.05) / (y + 0.05);
}
// The strongest contrast against the background inside the indicator's area.
double indicatorContrast(QAbstractButton* button, const QColor& background) {
  QWidget panel;
  panel.setObjectName("panel");
  auto* layout = new QVBoxLayout(&panel);
  // The panel now owns the button and deletes it on return, so the caller must not touch the
  // button again.
  button->setParent(&panel);
  // Without its text, no letters can raise the contrast that is meant for the indicator.
  button->setText(QString());
  layout->addWidget(button);
  panel.resize(80, 40);
  panel.show();
  const QImage image = button->grab().toImage();
  // 1.0 is the lowest ratio there is. Only the first 24 columns are scanned, and the best pixel
  // found is the result.
  double best = 1.0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < std::min(image.width(), 24); ++x) best = std::max(best, contrast(image.pixelColor(x, y), background));
  return best;
}
}  // namespace

TEST(ThemeTest, CheckBoxAndRadioIndicatorsStandOutInBothAppearances) {
  for (bool dark : {false, true}) {
    const auto theme = windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme(), dark);
    const QColor surface = theme.scheme.surface;
    const QString sheet = windows_desktop_style::styleSheet(theme) +
                          QStringLiteral("QWidget#panel { background-color: %1; }").arg(mobile_theme::css(surface));
    for (bool checked : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (checked ? " checked" : " unchecked"));
      auto* box = new QCheckBox;
      box->setChecked(checked);
      auto* radio = new QRadioButton;
      radio->setChecked(checked);
      // Both widgets are cast to their common base so that the list has one element type.
      // indicatorContrast() takes each of them over, so none is deleted here.
      for (QAbstractButton* button : {static_cast<QAbstractButton*>(box), static_cast<QAbstractButton*>(radio)}) {
        button->setStyleSheet(sheet);
        // A visible control boundary needs at least 3:1 against what is behind it.
        EXPECT_GE(indicatorContrast(button, surface), 3.0);
      }
    }
  }
}

// A combo box reads as one field: its drop-down part draws no frame of its
// own inside the field (the base style's drew a dark bar at its right
// edge), and its arrow stands out from the field, enabled or not.
TEST(ThemeTest, ComboBoxesShowTheirArrowInsideOneField) {
  for (bool dark : {false, true}) {
    const auto theme = windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme(), dark);
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (enabled ? "" : " disabled"));
      QComboBox combo;
      combo.addItem(QStringLiteral("Tous les statuts"));
      combo.setStyleSheet(windows_desktop_style::styleSheet(theme));
      combo.setEnabled(enabled);
      combo.resize(220, 40);
      combo.show();
      const QImage image = combo.grab().toImage();
      // The reference colour is taken a third of the way across, near the top. In an image 220
      // pixels wide that is column 73, far from the arrow strip scanned below.
      const QColor fill = image.pixelColor(image.width() / 3, 3);
      // Just inside the border, down the right edge: the field's own fill.
      for (int y = 4; y < image.height() - 4; ++y) {
        // Column 217 of 220. The rows near the top and bottom edges are left out, and lightness (0
        // to 255) may differ from the fill by at most 6.
        const QColor at = image.pixelColor(image.width() - 3, y);
        EXPECT_LE(std::abs(at.lightness() - fill.lightness()), 6) << "at " << y;
      }
      // The strip runs from 24 to 4 columns before the right edge, so the field's own border is
      // not taken for the arrow.
      double arrow = 1.0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 24; x < image.width() - 3; ++x)
          arrow = std::max(arrow, contrast(image.pixelColor(x, y), fill));
      // A disabled arrow may be fainter, but must still differ visibly from the field.
      EXPECT_GE(arrow, enabled ? 3.0 : 1.5);
    }
  }
}

