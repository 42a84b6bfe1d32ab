/*
 * Drives the sign-in screen through its widgets and its state object, and watches the signals with
 * which the state asks for a sign-in or another action. The tests have a messenger in place before
 * they build a state or a view, because the screen loads the remembered e-mail from the local
 * store as it opens. Layout tests resize the view, let events run, then measure widgets found by
 * their object names. One test puts the whole WorkspaceFlow in front of a fake service, since it
 * is there that empty fields are refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/data/api.h"
#include "app/ui/desktop_ui.h"
#include "app/shell/windows_login_view.h"
#include "app/shell/workspace_flow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

using test_support::await;

namespace {
constexpr const char* kKey = WindowsLoginState::kRememberedEmailKey;

// Reads the store directly, past the state under test, so it shows what was really kept;
// std::nullopt means that no address is stored.
std::optional<std::string> remembered() { return await(local_store::read(kKey)); }

// Looks a widget up by type and object name, which makes those names part of what the view must
// keep. A missing one is reported by name and null is returned; the check does not stop the test.
template <typename T>
T* find(QWidget& view, const char* name) {
  T* w = view.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}
}  // namespace

TEST(LoginStateTest, RememberedEmailFillsAnEmptyFieldOnly) {
  test_support::TestMessenger messenger;
  await(local_store::write(kKey, "caisse@boutique.ht"));
  {
    WindowsLoginState state;
    QSignalSpy edited(&state, &WindowsLoginState::emailEdited);
    await(state.loadEmail());
    EXPECT_TRUE(state.remember());
    EXPECT_EQ(state.email(), "caisse@boutique.ht");
    // Filling the field is announced once and carries the address, so whoever listens to the
    // signal can show it.
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0][0].toString(), "caisse@boutique.ht");
  }
  {
    WindowsLoginState state;
    // With an address already in the field, loading changes neither the text nor the box, even
    // though the store holds one.
    state.setEmail("autre@boutique.ht");
    await(state.loadEmail());
    EXPECT_FALSE(state.remember());
    EXPECT_EQ(state.email(), "autre@boutique.ht");
  }
  {
    // The screen opening loads it by itself.
    WindowsLoginView view;
    // The view starts the load itself and gives the test no task to await, so the event loop runs
    // for a moment instead.
    test_support::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(find<QLineEdit>(view, "emailField")->text(), "caisse@boutique.ht");
    EXPECT_TRUE(find<QCheckBox>(view, "rememberBox")->isChecked());
  }
}

TEST(LoginStateTest, SubmitStoresOrForgetsTheEmailBeforeSigningIn) {
  test_support::TestMessenger messenger;
  WindowsLoginState state;
  QSignalSpy signIn(&state, &WindowsLoginState::signInRequested);
  state.setEmail("  Ana@Boutique.ht ");
  await(state.changeRemember(true));
  EXPECT_EQ(remembered(), std::nullopt);  // ticking stores nothing yet
  await(state.submit());
  EXPECT_EQ(remembered(), std::optional<std::string>("Ana@Boutique.ht"));
  EXPECT_EQ(signIn.size(), 1);

  // Unticking forgets it at once.
  await(state.changeRemember(false));
  EXPECT_EQ(remembered(), std::nullopt);

  // Submitting unticked clears an address stored meanwhile.
  await(local_store::write(kKey, "old@boutique.ht"));
  await(state.submit());
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_EQ(signIn.size(), 2);

  // While busy nothing happens: no store call, no sign-in.
  await(state.changeRemember(true));
  state.setBusy(true);
  await(state.submit());
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_EQ(signIn.size(), 2);
}

TEST(LoginStateTest, StoreFailuresAreIgnored) {
  // Two ways for the store to fail: first nobody answers the channel, then a store is there but
  // each of its operations fails.
  for (bool handler : {false, true}) {
    embedding::LocalMessenger messenger;  // no handler: "not implemented"
    channel::setMessenger(&messenger);
    // Declared after the messenger, so it is destroyed before it; being optional, it exists in the
    // second round only.
    std::optional<test_support::FaultyStore> store;
    if (handler) {
      store.emplace();
      store->failEverything();
    }
    WindowsLoginState state;
    QSignalSpy signIn(&state, &WindowsLoginState::signInRequested);
    await(state.loadEmail());
    EXPECT_FALSE(state.remember());
    await(state.changeRemember(true));
    await(state.submit());
    await(state.changeRemember(false));
    // The submit still asked for the sign-in although the address could not be stored.
    EXPECT_EQ(signIn.size(), 1);
    channel::setMessenger(nullptr);
  }
}

TEST(LoginViewTest, PasswordReturnSubmitsUnlessBusy) {
  test_support::TestMessenger messenger;
  WindowsLoginView view;
  view.resize(1200, 900);
  view.show();
  QSignalSpy signIn(view.state(), &WindowsLoginState::signInRequested);
  QSignalSpy typed(view.state(), &WindowsLoginState::passwordEdited);
  auto* password = find<QLineEdit>(view, "passwordField");
  QTest::keyClicks(password, "secret 1");
  EXPECT_EQ(view.state()->password(), "secret 1");
  // One signal for each of the eight characters of "secret 1", the space included.
  EXPECT_EQ(typed.size(), 8);
  QTest::keyClick(password, Qt::Key_Return);
  // Return starts a submission that deals with the store before it asks for the sign-in, so the
  // signal may come after the key event. No e-mail was typed, yet the request is made: the view
  // leaves judging the fields to the flow.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(signIn.size(), 1);

  view.state()->setBusy(true);
  QTest::keyClick(password, Qt::Key_Return);
  // Calls the view directly as well, so the busy check is shown to cover more than the key.
  view.submit();
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(signIn.size(), 1);
}

TEST(LoginViewTest, BusyAndErrorAreShown) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  WindowsLoginView view;
  view.resize(1300, 950);
  // isVisible() is true only if the parents are shown too, so the checks below need the view on
  // screen.
  view.show();
  auto* error = find<QLabel>(view, "loginError");
  auto* signIn = find<QPushButton>(view, "signInButton");
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(signIn->text(), "Se connecter");

  view.state()->setErrorText(QStringLiteral("Saisissez votre adresse e-mail et votre mot de passe."));
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "Saisissez votre adresse e-mail et votre mot de passe.");
  // Both positions are converted to the view's coordinates, because the two widgets may have
  // different parents. The message has to stand above the button.
  EXPECT_LT(error->mapTo(&view, QPoint()).y(), signIn->mapTo(&view, QPoint()).y());

  view.state()->setBusy(true);
  // The controls a user could still press or type into while a request runs. A new control on the
  // screen should be added here. The password toggle is an action and is checked separately below.
  for (const char* name : {"emailField", "passwordField", "googleButton", "rememberBox", "forgotPasswordLink",
                           "signInButton", "offlineButton", "signUpButton", "partnerLink", "aboutLink", "androidLink",
                           "languageFR", "languageEN", "languageES"}) {
    EXPECT_FALSE(find<QWidget>(view, name)->isEnabled()) << name;
  }
  EXPECT_FALSE(view.findChild<QAction*>("passwordToggle")->isEnabled());
  EXPECT_TRUE(find<QWidget>(view, "signInProgress")->isVisible());
  // The button's text gives way to the progress indicator while busy.
  EXPECT_TRUE(signIn->text().isEmpty());

  view.state()->setBusy(false);
  view.state()->setErrorText(std::nullopt);
  EXPECT_FALSE(error->isVisible());
  EXPECT_FALSE(find<QWidget>(view, "signInProgress")->isVisible());
  EXPECT_TRUE(signIn->isEnabled());

  // The password shows as bullets while hidden.
  auto* password = find<QLineEdit>(view, "passwordField");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  view.state()->setPasswordHidden(false);
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  channel::setMessenger(nullptr);
}

TEST(LoginViewTest, LanguageButtonsSwitchEveryText) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  WindowsLoginView view;
  view.resize(1400, 950);
  view.show();
  struct Expect {
    const char* name;
    const char* fr;
    const char* en;
    const char* es;
  };
  const Expect texts[] = {
      {"loginTitle", "Bienvenue sur TavrinoShop", "Welcome to TavrinoShop", "Bienvenido a TavrinoShop"},
      {"googleButton", "Continuer avec Google", "Continue with Google", "Continuar con Google"},
      {"emailLabel", "Adresse e-mail", "Email address", "Correo electrónico"},
      {"rememberBox", "Mémoriser mon e-mail", "Remember my email", "Recordar mi correo"},
      {"forgotPasswordLink", "Mot de passe oublié ?", "Forgot your password?", "¿Olvidaste tu contraseña?"},
      {"signInButton", "Se connecter", "Sign in", "Iniciar sesión"},
      {"signUpButton", "Essayer gratuitement", "Try for free", "Probar gratis"},
      {"partnerLink", "Devenir partenaire", "Become a partner", "Ser socio"},
      {"storyStock", "Stock\nArticles disponibles", "Inventory\nItems available", "Inventario\nArtículos disponibles"},
      {"storyTicket", "Ticket imprimé  ✓", "Ticket printed  ✓", "Recibo impreso  ✓"},
      {"storyTrades", "Commerce · Clinique · Borlette", "Retail · Clinic · Lottery", "Comercio · Clínica · Lotería"},
  };
  // The names in the table belong to labels and buttons alike, so the text is read according to
  // the widget's real type.
  auto textOf = [&](const char* name) {
    QWidget* w = find<QWidget>(view, name);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    return qobject_cast<QAbstractButton*>(w)->text();
  };
  // Begins with the language already in use and ends by returning to it, so both pressing the
  // current button and switching back are covered.
  for (const char* code : {"FR", "ES", "EN", "FR"}) {
    QTest::mouseClick(find<QPushButton>(view, (std::string("language") + code).c_str()), Qt::LeftButton);
    for (const Expect& e : texts) {
      // One side is made a std::string so that the characters are compared; two plain char
      // pointers would compare addresses.
      const char* want = code == std::string("EN") ? e.en : code == std::string("ES") ? e.es : e.fr;
      EXPECT_EQ(textOf(e.name), QString::fromUtf8(want)) << code << " " << e.name;
    }
    EXPECT_EQ(find<QPushButton>(view, (std::string("language") + code).c_str())->property("current").toBool(), true);
    // The story's small cards take the size of their new texts.
    for (const char* name : {"storyStock", "storyAppointment", "storyTicket", "storyGrowth"}) {
      auto* label = find<QLabel>(view, name);
      // The lower bound catches a text cut off after switching to a longer one, the upper bound a
      // card that stays wide after switching to a shorter one. Up to 4 pixels of slack are
      // allowed.
      EXPECT_GE(label->width(), label->sizeHint().width()) << code << " " << name;
      EXPECT_LE(label->width(), label->sizeHint().width() + 4) << code << " " << name;
    }
    // These stay as they are in every language.
    EXPECT_EQ(textOf("offlineButton"), "Se connecter hors ligne sur ce PC");
    EXPECT_EQ(find<QLabel>(view, "loginBrand")->text(), "TavrinoShop");
  }
  QTest::mouseClick(find<QPushButton>(view, "languageES"), Qt::LeftButton);
  // The arguments go in the order French, English, Spanish, so Spanish takes the third.
  EXPECT_EQ(view.t("a", "b", "c"), "c");
  EXPECT_EQ(view.state()->language(), "es");
  // A new screen starts in French.
  WindowsLoginView next;
  EXPECT_EQ(next.state()->language(), "fr");
  channel::setMessenger(nullptr);
}

TEST(LoginViewTest, Breakpoints) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  // The compact form depends on the height and begins below 900, the two columns on the width and
  // begin at 1000. Each limit is tested on both sides.
  EXPECT_TRUE(WindowsLoginView::compactFor(899));
  EXPECT_FALSE(WindowsLoginView::compactFor(900));
  EXPECT_FALSE(WindowsLoginView::twoColumnFor(999));
  EXPECT_TRUE(WindowsLoginView::twoColumnFor(1000));

  WindowsLoginView view;
  view.show();
  struct Case {
    int width, height;
    bool compact, twoColumn;
  };
  // The two rules are independent: 1400x899 is compact with two columns, 999x900 is neither.
  for (const Case& c : {Case{1000, 900, false, true}, Case{999, 900, false, false}, Case{1400, 899, true, true},
                        Case{800, 600, true, false}, Case{1920, 1080, false, true}}) {
    view.resize(c.width, c.height);
    // Lets the resize and the layout it causes take effect; the sizes read before that could be
    // the old ones.
    QApplication::processEvents();
    EXPECT_EQ(view.compact(), c.compact) << c.width << "x" << c.height;
    EXPECT_EQ(view.twoColumn(), c.twoColumn) << c.width << "x" << c.height;
    EXPECT_EQ(find<QWidget>(view, "storyPanel")->isVisible(), c.twoColumn);
    EXPECT_LE(find<QWidget>(view, "loginCard")->width(), 600);
    // The fixed heights and font sizes hold for an unscaled card. When the card is shrunk to fit
    // they are smaller, so the check is passed over for that size.
    if (view.scale() == 1.0) {
      EXPECT_EQ(find<QWidget>(view, "signInButton")->height(), c.compact ? 44 : 56) << c.width << "x" << c.height;
      EXPECT_EQ(find<QWidget>(view, "googleButton")->height(), c.compact ? 44 : 54) << c.width << "x" << c.height;
      EXPECT_EQ(find<QWidget>(view, "signUpButton")->height(), c.compact ? 36 : 44) << c.width << "x" << c.height;
      EXPECT_EQ(find<QLabel>(view, "loginTitle")->font().pixelSize(), c.compact ? 25 : 29);
      EXPECT_EQ(find<QLabel>(view, "loginBrand")->font().pixelSize(), c.compact ? 25 : 29);
    }
  }
  channel::setMessenger(nullptr);
}

// The screen inside a top-level window as the program shows it: at the usual
// sizes nothing scrolls and every part is in sight; the card is shrunk only
// when its full size does not fit, and scrolling is left for tiny windows.
TEST(LoginViewTest, FitsTheWindowWithoutScrolling) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  struct Case {
    int width, height;
    bool twoColumn;
    bool fullSize;  // the card at its compact or normal size, unscaled
  };
  // The sizes lie around the two limits and include usual screens. 800x600 is the one case
  // expected to shrink the card: its height is too small for even the compact card.
  for (const Case& c : {Case{1280, 720, true, true}, Case{1366, 768, true, true}, Case{1000, 720, true, true},
                        Case{999, 720, false, true}, Case{800, 720, false, true}, Case{800, 600, false, false},
                        Case{1920, 1080, true, true}, Case{1000, 900, true, true}}) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the view and goes away at the end of each round, so each size starts with a
    // new screen and nothing is carried over from the last one.
    auto* view = new WindowsLoginView(&window);
    layout->addWidget(view);
    window.resize(c.width, c.height);
    window.show();
    QApplication::processEvents();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    auto* scroll = find<QScrollArea>(*view, "loginScroll");
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << size;
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << size;
    EXPECT_EQ(view->twoColumn(), c.twoColumn) << size;
    EXPECT_EQ(view->scale() == 1.0, c.fullSize) << size << " scale " << view->scale();
    EXPECT_GE(view->scale(), WindowsLoginView::kMinScale) << size;
    std::vector<const char*> parts = {"loginCard", "loginTitle", "discoverBox", "partnerLink", "aboutLink", "androidLink"};
    // The story is hidden in the single-column form, so its parts are looked for only when there
    // are two columns.
    if (c.twoColumn) parts.insert(parts.end(), {"storyPicture", "storyHeadline", "storyTrades"});
    const QRect sight = scroll->viewport()->rect();
    for (const char* name : parts) {
      QWidget* part = find<QWidget>(*view, name);
      // The part's rectangle in the viewport's coordinates. contains() asks for the whole
      // rectangle, so a part cut off at an edge fails as well, even though no scroll bar shows.
      const QRect where(part->mapTo(scroll->viewport(), QPoint()), part->size());
      EXPECT_TRUE(sight.contains(where)) << size << " " << name << " at " << where.x() << "," << where.y() << " "
                                         << where.width() << "x" << where.height();
    }
    if (c.width == 1280) {
      // The program's default window: compact, the story square at the area's height less 120.
      EXPECT_TRUE(view->compact());
      EXPECT_EQ(find<QLabel>(*view, "loginTitle")->font().pixelSize(), 25);
      // For an area 1280 wide and 660 high, a case also worked out in login_metrics_test.cpp, this
      // gives (1280 - 152) / 2 = 564 for the card and 660 - 120 = 540 for the picture.
      EXPECT_EQ(find<QWidget>(*view, "loginCard")->width(), (scroll->width() - 152) / 2);
      EXPECT_EQ(find<QWidget>(*view, "storyPicture")->height(), scroll->height() - 120);
    }
  }
  {
    // Too small even for the shrunk card: it scrolls up and down, never sideways.
    WindowsLoginView view;
    view.resize(640, 420);
    view.show();
    QApplication::processEvents();
    auto* scroll = find<QScrollArea>(view, "loginScroll");
    // The shrinking stops at kMinScale; from there on the height that is lacking is made up by
    // scrolling.
    EXPECT_EQ(view.scale(), WindowsLoginView::kMinScale);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // Back to a roomy window, the card takes its full size again.
    view.resize(1400, 950);
    QApplication::processEvents();
    // The same view is enlarged, so this shows that the scale is worked out anew and does not stay
    // at its smallest value.
    EXPECT_EQ(view.scale(), 1.0);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  }
  channel::setMessenger(nullptr);
}

// The icons inside the fields sit on the text line's centre, also after the
// field's height changed (compact, shrunk card).
TEST(LoginViewTest, FieldIconsAreCentred) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  WindowsLoginView view;
  view.show();
  // The vertical centre of what is drawn in the columns [left, right) of the field.
  auto inkCentre = [](QWidget* field, int left, int right) {
    const QImage image = field->grab().toImage();
    // The reference colour comes from the middle of the field near its top, clear of the icons.
    // The first and last three rows are skipped so that the border does not count as ink.
    const QColor background = image.pixelColor(field->width() / 2, 3);
    int top = -1, bottom = -1;
    for (int y = 3; y < image.height() - 3; ++y) {
      for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
        const QColor p = image.pixelColor(x, y);
        // The differences of the three colour channels are added up, and a sum of 60 or less
        // passes as background, so faint smoothing at an icon's edge does not move the result.
        if (std::abs(p.red() - background.red()) + std::abs(p.green() - background.green()) +
                std::abs(p.blue() - background.blue()) > 60) {
          if (top < 0) top = y;
          bottom = y;
          // One differing pixel is enough to count the row.
          break;
        }
      }
    }
    // If nothing is drawn the result is far outside the tolerance, so a missing icon fails the
    // test and is not taken for a centred one.
    return top < 0 ? -100.0 : (top + bottom) / 2.0;
  };
  // Goes from the normal size to the compact and the shrunk one and back again, so icons left at
  // an earlier position would show.
  for (QSize size : {QSize(1400, 950), QSize(1280, 720), QSize(800, 600), QSize(1400, 950)}) {
    view.resize(size);
    QApplication::processEvents();
    for (const char* name : {"emailField", "passwordField"}) {
      auto* field = find<QLineEdit>(view, name);
      // Pixel rows count from 0 to height - 1, hence the 1 taken off before halving.
      const double middle = (field->height() - 1) / 2.0;
      // The leading icon: between the field's left padding and the text.
      EXPECT_NEAR(inkCentre(field, 8, field->textMargins().left() + 8), middle, 1.5)
          << name << " " << size.width() << "x" << size.height() << " height " << field->height();
    }
    auto* eye = find<QWidget>(view, "passwordToggleButton");
    auto* password = find<QLineEdit>(view, "passwordField");
    EXPECT_NEAR(inkCentre(password, eye->x(), eye->x() + eye->width()), (password->height() - 1) / 2.0, 1.5)
        << size.width() << "x" << size.height();
    // At least three pixel columns stay free at the right edge: in a field 400 wide the eye may
    // reach column 396 at most.
    EXPECT_LE(eye->geometry().right(), password->width() - 4);
  }
  // The eye follows its action: disabled while busy.
  view.state()->setBusy(true);
  EXPECT_FALSE(find<QWidget>(view, "passwordToggleButton")->isEnabled());
  channel::setMessenger(nullptr);
}

TEST(LoginViewTest, ButtonsAndLinksAskTheFlow) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  WindowsLoginView view;
  view.resize(1400, 950);
  view.show();
  auto* state = view.state();
  // Each control has to lead to one request on the state. The signals are counted without a flow
  // attached, so no page is opened and no sign-in takes place here.
  QSignalSpy google(state, &WindowsLoginState::googleRequested);
  QSignalSpy offline(state, &WindowsLoginState::offlineRequested);
  QSignalSpy toggle(state, &WindowsLoginState::togglePasswordRequested);
  QSignalSpy forgotten(state, &WindowsLoginState::forgottenPasswordRequested);
  QSignalSpy signUp(state, &WindowsLoginState::signUpRequested);
  QSignalSpy pages(state, &WindowsLoginState::openPageRequested);
  find<QPushButton>(view, "googleButton")->click();
  find<QPushButton>(view, "offlineButton")->click();
  view.findChild<QAction*>("passwordToggle")->trigger();
  find<QPushButton>(view, "forgotPasswordLink")->click();
  find<QPushButton>(view, "signUpButton")->click();
  find<QPushButton>(view, "partnerLink")->click();
  find<QPushButton>(view, "aboutLink")->click();
  find<QPushButton>(view, "androidLink")->click();
  EXPECT_EQ(google.size(), 1);
  EXPECT_EQ(offline.size(), 1);
  EXPECT_EQ(toggle.size(), 1);
  EXPECT_EQ(forgotten.size(), 1);
  EXPECT_EQ(signUp.size(), 1);
  ASSERT_EQ(pages.size(), 3);
  // The pages come in the order of the clicks above: partner, about, Android.
  EXPECT_EQ(pages[0][0].toString(), "inscription_partenaire.php");
  EXPECT_EQ(pages[1][0].toString(), "accueil.php");
  EXPECT_EQ(pages[2][0].toString(), "telecharger-tavrinoshop.php");
  EXPECT_EQ(find<QPushButton>(view, "googleButton")->toolTip(), "Choisissez votre compte Google dans le navigateur.");

  // The scheme, the host and the port are kept, while the file name and the query are replaced by
  // the page. The second address shows that a leading slash in the page's name is not doubled.
  const QUrl endpoint("https://app.example.test:8443/mobile_workspace.php?x=1");
  EXPECT_EQ(windows_login_view::servicePageUrl(endpoint, "accueil.php").toString(),
            "https://app.example.test:8443/accueil.php");
  EXPECT_EQ(windows_login_view::servicePageUrl(QUrl("https://app.example.test/mobile_workspace.php"), "/inscription.php")
                .toString(),
            "https://app.example.test/inscription.php");
  QList<QUrl> opened;
  // Records the address and reports that nothing was opened; openServicePage() must pass that
  // false on to its caller.
  auto previous = desktop_ui::setUrlOpener([&](const QUrl& url) {
    opened << url;
    return false;
  });
  EXPECT_FALSE(windows_login_view::openServicePage("recuperationmail.php"));
  // Put back before the ASSERT, which may leave the test early: the temporary opener refers to the
  // local list `opened`.
  desktop_ui::setUrlOpener(previous);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].host(), WorkspaceApi::endpoint().host());
  EXPECT_EQ(opened[0].path(), "/recuperationmail.php");
  channel::setMessenger(nullptr);
}

namespace {
// Where keepMessage() puts the messages. Qt takes a plain function as its message handler, which
// cannot carry a pointer to the test's list, so the list is reached through this variable. While
// it is null, messages are dropped.
QStringList* g_logged = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (g_logged) g_logged->append(text);
}
}  // namespace

// What the user types on the screen: empty fields get the flow's messages
// without any request, and nothing typed ends up in the program's log.
class LoginFlowTest : public shell_test::ShellFixture {};

TEST_F(LoginFlowTest, BadInputIsRefusedBeforeAnyRequestAndNothingTypedIsLogged) {
  // Both answers are ready from the start, so the empty request list checked further down comes
  // from the flow not asking, not from a service unable to reply.
  answer("bootstrap", test_support::FakeReply::json(Json{{"google_client_id", "client-1"}}));
  answer("login", test_support::FakeReply::json(Json{{"error", "Identifiants incorrects."}}, 401));
  QStringList logged;
  g_logged = &logged;
  // Installed before the flow is created, so messages written while the screen is built are kept
  // too.
  const QtMessageHandler previous = qInstallMessageHandler(keepMessage);

  WorkspaceFlow flow;
  flow.resize(1280, 720);
  flow.show();
  QApplication::processEvents();
  auto* view = flow.findChild<WindowsLoginView*>();
  ASSERT_NE(view, nullptr);
  auto* email = ::find<QLineEdit>(*view, "emailField");
  auto* password = ::find<QLineEdit>(*view, "passwordField");
  auto* error = ::find<QLabel>(*view, "loginError");
  // Types both fields, presses the button and waits for the flow to answer.
  auto attempt = [&](const char* typedEmail, const char* typedPassword, const char* button) {
    email->clear();
    // QLineEdit::clear() does not emit textEdited, so the state is emptied explicitly; otherwise
    // it might keep the values of the attempt before.
    view->state()->editEmail(QString());
    password->clear();
    view->state()->editPassword(QString());
    QTest::keyClicks(email, typedEmail);
    QTest::keyClicks(password, typedPassword);
    // Removes the previous message after the typing, so the one the loop waits for belongs to this
    // attempt.
    view->state()->setErrorText(std::nullopt);
    QTest::mouseClick(::find<QPushButton>(*view, button), Qt::LeftButton);
    // Waits until an error is shown and the flow is no longer busy, for at most 500 rounds of 10
    // milliseconds, about five seconds. If no error appears the result is an empty text, which
    // matches none of the expected messages.
    for (int i = 0; i < 500 && (!error->isVisible() || view->state()->busy()); ++i) {
      test_support::spin(std::chrono::milliseconds(10));
    }
    return error->isVisible() ? error->text() : QString();
  };

  const QString signInMessage = QStringLiteral("Saisissez votre adresse e-mail et votre mot de passe.");
  const QString offlineMessage = QStringLiteral("Saisissez votre e-mail et votre mot de passe local.");
  struct Case {
    const char* email;
    const char* password;
    const char* button;
    // A reference to one of the two messages above, which live longer than the cases do.
    const QString& message;
  };
  // An e-mail made up of blanks counts as empty. The sign-in and the offline button have different
  // messages, so the text also shows which check answered.
  for (const Case& c : {Case{"", "", "signInButton", signInMessage}, Case{"   ", "Typed-Secret-1", "signInButton", signInMessage},
                        Case{"ana@example.com", "", "signInButton", signInMessage},
                        Case{"", "Typed-Secret-1", "signInButton", signInMessage},
                        Case{"  ", "Typed-Secret-1", "offlineButton", offlineMessage},
                        Case{"ana@example.com", "", "offlineButton", offlineMessage}}) {
    EXPECT_EQ(attempt(c.email, c.password, c.button), c.message) << "'" << c.email << "' " << c.button;
  }
  // Counts requests of every kind, so showing the screen did not cause one either.
  EXPECT_TRUE(service.requests().empty());

  // A refused password goes to the service once and its answer is shown.
  EXPECT_TRUE(attempt("ana@example.com", "Typed-Secret-1", "signInButton").startsWith("Identifiants incorrects."));
  // The 401 is not followed by a second try.
  EXPECT_EQ(service.requestsFor("login").size(), 1u);

  // The handler is given back and the pointer cleared before `logged` goes out of scope, so a
  // later message cannot reach a list that no longer exists.
  qInstallMessageHandler(previous);
  g_logged = nullptr;
  // Covers both the attempts refused on the spot and the one sent to the service, as they typed
  // the same password and address.
  for (const QString& line : logged) {
    EXPECT_FALSE(line.contains("Typed-Secret-1")) << line.toStdString();
    EXPECT_FALSE(line.contains("ana@example.com")) << line.toStdString();
  }
}

namespace {

// Counts the style changes a widget receives: one per sheet applied to it.
class StyleChanges : public QObject {
 public:
  // Only events of this one widget are seen, not those of its children. Declare the counter after
  // the widget, so that it is destroyed first.
  explicit StyleChanges(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++count;
    // Returning false lets the event go on to the widget, so counting does not disturb the
    // styling.
    return false;
  }
};

}  // namespace

TEST(LoginViewTest, StylesAreAppliedOncePerSizeNotAtEveryLayout) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  WindowsLoginView view;
  // In place before the first resize and show, so the initial styling is counted.
  StyleChanges sheets(&view);
  view.resize(1400, 950);
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(sheets.count, 1) << "styled once by the time it is shown";
  // A new size of the same kind (full card, not compact) needs no new sheet.
  view.resize(1500, 980);
  QApplication::processEvents();
  view.resize(1400, 950);
  QApplication::processEvents();
  // Both heights, 950 and 980, are above the compact limit, so neither going to the larger size
  // nor coming back applies a sheet.
  EXPECT_EQ(sheets.count, 1);
  // The compact height restyles once.
  view.resize(1400, 800);
  QApplication::processEvents();
  // A height of 800 is below 900, so the view becomes compact and needs other sizes: one more
  // sheet, two in all.
  EXPECT_EQ(sheets.count, 2);
  EXPECT_TRUE(view.compact());
  channel::setMessenger(nullptr);
}
