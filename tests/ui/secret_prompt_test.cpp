// The secret prompt: its title and field, masked or code entry, and what each
// way of closing it gives.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/secret_prompt.h"
#include "tests/support/await.h"

using namespace std::chrono_literals;
using test_support::await;

namespace {

// Each test gets its own shown window, so the prompt has a visible parent and dialog() finds it by
// object name among that window's children. field() dereferences dialog(), so it may be called
// only while a prompt exists.
struct PromptTest : ::testing::Test {
  QWidget window;
  PromptTest() {
    window.resize(800, 600);
    window.show();
  }
  QDialog* dialog() { return window.findChild<QDialog*>("secretPrompt"); }
  QLineEdit* field() { return dialog()->findChild<QLineEdit*>("secretField"); }
};

TEST_F(PromptTest, ShowsTitleLabelAndFocusedMaskedField) {
  auto task = secret_prompt::askSecret(&window, "Boutique Démo", "Mot de passe de cette entreprise");
  // The task has not been awaited yet: askSecret must put the dialog up by the time it returns.
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->isModal());
  EXPECT_EQ(dialog()->windowTitle(), "Boutique Démo");
  EXPECT_EQ(dialog()->findChild<QLabel*>("secretTitle")->text(), "Boutique Démo");
  auto* label = dialog()->findChild<QLabel*>("secretLabel");
  EXPECT_EQ(label->text(), "Mot de passe de cette entreprise");
  EXPECT_EQ(label->buddy(), field());
  EXPECT_EQ(dialog()->focusWidget(), field());
  EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog()->findChild<QLabel*>("secretCounter"), nullptr);
  EXPECT_EQ(dialog()->findChild<QPushButton*>("secretCancel")->text(), "Annuler");
  auto* accept = dialog()->findChild<QPushButton*>("secretContinue");
  EXPECT_EQ(accept->text(), "Continuer");
  EXPECT_TRUE(accept->isDefault());
  // Kept exactly as typed: blanks included.
  field()->setText(" secret 1 ");
  accept->click();
  EXPECT_EQ(await(std::move(task)), std::optional<std::string>(" secret 1 "));
}

TEST_F(PromptTest, CodeIsClearAtMostSixWithACounter) {
  auto task = secret_prompt::askSecret(&window, "Vérifiez votre connexion", "Code reçu par e-mail", true);
  EXPECT_EQ(field()->echoMode(), QLineEdit::Normal);
  // Seven keys are typed into a six-character field, so the "7" is dropped and the counter stands
  // at 6/6.
  QTest::keyClicks(field(), "1234567");
  EXPECT_EQ(field()->text(), "123456");
  EXPECT_EQ(dialog()->findChild<QLabel*>("secretCounter")->text(), "6/6");
  // Return in the field has to accept the prompt just as the button does.
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(await(std::move(task)), std::optional<std::string>("123456"));
}

TEST_F(PromptTest, EveryOtherCloseGivesNone) {
  const std::function<void(QDialog*)> closers[] = {
      [](QDialog* d) { d->findChild<QPushButton*>("secretCancel")->click(); },
      [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](QDialog* d) { d->close(); },
      [](QDialog* d) { delete d; },
  };
  for (const auto& close : closers) {
    auto task = secret_prompt::askSecret(&window, "T", "L");
    QDialog* shown = nullptr;
    // A prompt closed in an earlier round may still be a child of the window, so the visible one
    // is picked instead of calling dialog().
    for (QDialog* d : window.findChildren<QDialog*>("secretPrompt"))
      if (d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    // With text already in the field, an empty optional shows that closing discards what was
    // typed.
    shown->findChild<QLineEdit*>("secretField")->setText("typed");
    close(shown);
    EXPECT_EQ(await(std::move(task)), std::nullopt);
  }
  // The dimmed layer over the page goes with the prompt.
  test_support::spin(20ms);
  EXPECT_TRUE(window.findChildren<QWidget*>("secretBarrier").isEmpty());
}

}  // namespace
