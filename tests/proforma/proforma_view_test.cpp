// The workspace's own drawing offscreen: the lines table redraws only the
// rows that changed yet misses no change, the unit names fit their places
// (elided button, two-line catalogue unit) and the unit dialog puts each
// price at the right.
#include <algorithm>
#include <cstdlib>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QDialog>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/proforma/windows_proforma_catalogue.h"
#include "app/proforma/windows_proforma_mail.h"
#include "app/proforma/windows_proforma_workspace.h"
#include "app/ui/shell_palette.h"
#include "tests/proforma/proforma_fixture.h"

namespace {

using namespace proforma_test;

class ProformaView : public ProformaTest {
 protected:
  ProformaView() {
    window.resize(1280, 720);
    workspace = new WindowsProformaWorkspace(api, &window);
    workspace->resize(window.size());
    window.show();
    EXPECT_TRUE(until([&] { return !workspace->state().loading(); }));
    const Json settings = {{"currency", "HTG"}, {"line_discount_allowed", true}, {"discount_allowed", true}};
    workspace->state().showCatalogue(
        Json::array({product(1, "Riz", {unit(10, "sac", 100)}),
                     product(2, "Eau", {unit(20, "bouteille", 20), unit(21, "carton de 12 bouteilles", 1234.5)})}),
        settings);
  }
  // The visible cells of one kind, in the order of the rows.
  QList<ProformaCellEdit*> cells(const char* name) {
    QList<ProformaCellEdit*> out;
    for (auto* c : workspace->findChildren<ProformaCellEdit*>(name))
      if (c->isVisible()) out.append(c);
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return out;
  }
  QList<ProformaFigure*> figures(const char* name) {
    QList<ProformaFigure*> out;
    for (auto* f : workspace->findChildren<ProformaFigure*>(name))
      if (f->isVisible()) out.append(f);
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return out;
  }
  static void typeInto(QLineEdit* cell, const QString& text) {
    cell->setFocus();
    cell->selectAll();
    QTest::keyClick(cell, Qt::Key_Backspace);
    QTest::keyClicks(cell, text);
  }

  QWidget window;
  WindowsProformaWorkspace* workspace = nullptr;
};

TEST_F(ProformaView, TheLinesTableFollowsEveryChangeOfTheRowsThatChanged) {
  workspace->state().adopt(record(5, Json::array({line(1, 10, 100, 1), line(2, 20, 20, 3), line(1, 10, 100, 2)})));
  QApplication::processEvents();
  ASSERT_EQ(cells("qtyCell").size(), 3);

  // A percent typed in the middle row: its discount, its total and the totals follow.
  typeInto(cells("percentCell")[1], "10");
  EXPECT_EQ(cells("discountCell")[1]->text(), "6");
  EXPECT_EQ(cells("discountCell")[0]->text(), "0");
  typeInto(cells("qtyCell")[1], "4");
  EXPECT_EQ(figures("proformaLineTotal")[1]->text(), "80.00");
  EXPECT_EQ(figures("proformaLineTotal")[0]->text(), "100.00");
  EXPECT_EQ(workspace->findChild<QLabel*>("proformaTotalValue")->text(), "HTG 374.00");

  // Letters in a quantity mark that cell only; once it has lost the focus a
  // rebuild shows its value again, still marked until a valid value comes.
  typeInto(cells("qtyCell")[0], "2x");
  EXPECT_TRUE(cells("qtyCell")[0]->field().invalid);
  EXPECT_FALSE(cells("qtyCell")[2]->field().invalid);
  EXPECT_FALSE(cells("qtyCell")[0]->styleSheet().isEmpty());
  typeInto(cells("qtyCell")[2], "5");
  EXPECT_EQ(cells("qtyCell")[0]->text(), "2");
  EXPECT_TRUE(cells("qtyCell")[0]->field().invalid);
  EXPECT_EQ(figures("proformaLineTotal")[2]->text(), "500.00");
  typeInto(cells("qtyCell")[0], "3");
  EXPECT_FALSE(cells("qtyCell")[0]->field().invalid);
  EXPECT_EQ(figures("proformaLineTotal")[0]->text(), "300.00");
  EXPECT_TRUE(cells("qtyCell")[0]->styleSheet().isEmpty());
  EXPECT_TRUE(workspace->state().invalidCells().empty());

  // Another record draws every row again, its cells under the new identity.
  workspace->state().adopt(record(6, Json::array({line(2, 21, 1234.5, 2)})));
  QApplication::processEvents();
  ASSERT_EQ(cells("qtyCell").size(), 1);
  EXPECT_EQ(cells("qtyCell")[0]->text(), "2");
  EXPECT_EQ(figures("proformaLinePrice")[0]->text(), "1,234.50");
  EXPECT_EQ(figures("proformaLineTotal")[0]->text(), "2,469.00");
}

TEST_F(ProformaView, ALongUnitNameIsElidedInsideItsButtonAndWholeInTheCatalogue) {
  window.resize(900, 720);
  workspace->resize(window.size());
  workspace->state().adopt(record(5, Json::array({line(2, 21, 1234.5, 1)})));
  workspace->state().lines().front()->data["unit"] = "carton de 12 bouteilles";
  workspace->state().changed();
  QApplication::processEvents();
  ProformaElidedButton* button = nullptr;
  for (auto* b : workspace->findChildren<ProformaElidedButton*>("proformaLineUnit"))
    if (b->isVisible()) button = b;
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "carton de 12 bouteilles");
  EXPECT_EQ(button->toolTip(), "carton de 12 bouteilles");
  const QString shown = button->shownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString() << " in " << button->width();
  EXPECT_LT(button->fontMetrics().horizontalAdvance(shown), button->width());

  // The catalogue's unit: two lines at most, the second elided only when the text goes on.
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance("carton de") + 4;
  EXPECT_EQ(proforma::wrapped(font, "pièce", width, 2), QStringList{"pièce"});
  EXPECT_EQ(proforma::wrapped(font, "carton de 12", width, 2), (QStringList{"carton de", "12"}));
  const QStringList cut = proforma::wrapped(font, "carton de 12 bouteilles de verre", width, 2);
  ASSERT_EQ(cut.size(), 2);
  EXPECT_EQ(cut[0], "carton de");
  EXPECT_TRUE(cut[1].endsWith(QChar(0x2026))) << cut[1].toStdString();
  EXPECT_LE(metrics.horizontalAdvance(cut[1]), width);
  const QStringList word = proforma::wrapped(font, "Bouteillesencartons", metrics.horizontalAdvance("Bouteilles"), 2);
  ASSERT_EQ(word.size(), 2);
  EXPECT_TRUE(word[0].startsWith("Bouteille"));
}

TEST_F(ProformaView, TheUnitDialogPutsEachPriceAtTheRight) {
  auto adding = workspace->state().add(workspace->state().products()[1], true);
  QWidget* option = nullptr;
  ASSERT_TRUE(until([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* found = top->findChild<QWidget*>("proformaUnit1")) option = found;
      if (top->objectName() == "proformaUnit1") option = top;
    }
    return option && option->isVisible();
  }));
  auto* name = option->findChild<QLabel*>("proformaUnitName");
  auto* price = option->findChild<QLabel*>("proformaUnitPrice");
  ASSERT_TRUE(name && price);
  EXPECT_EQ(name->text(), "carton de 12 bouteilles");
  EXPECT_EQ(price->text(), "1234.50 HTG");
  EXPECT_LE(name->geometry().left(), 16);
  EXPECT_GE(price->geometry().right(), option->width() - 16);
  EXPECT_LE(price->geometry().right(), option->width());
  EXPECT_EQ(price->alignment() & Qt::AlignRight, Qt::AlignRight);
  QTest::mouseClick(option, Qt::LeftButton, {}, price->geometry().center());
  ASSERT_TRUE(until([&] { return workspace->state().lines().size() == 1; }));
  EXPECT_EQ(workspace->state().lines().front()->data["unit"], "carton de 12 bouteilles");
}

// A screen opened in one appearance and shown in the other: the sheets with
// a colour of the appearance follow, so "+" and the current number stay readable.
TEST_F(ProformaView, TheColouredPartsFollowAChangeOfAppearance) {
  auto* add = workspace->findChild<QWidget*>("proformaNew");
  auto* print = workspace->findChild<QWidget*>("proformaPrint");
  ASSERT_TRUE(add && print);
  const QString lightPrimary = shell_palette::css(shell_palette::primary(workspace));
  EXPECT_TRUE(add->styleSheet().contains(lightPrimary)) << add->styleSheet().toStdString();
  QPalette dark = workspace->palette();
  dark.setColor(QPalette::Window, QColor(0x12, 0x18, 0x22));
  dark.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xF0));
  workspace->setPalette(dark);
  const QString darkPrimary = shell_palette::css(shell_palette::primary(workspace));
  ASSERT_NE(darkPrimary, lightPrimary);
  EXPECT_TRUE(add->styleSheet().contains(darkPrimary)) << add->styleSheet().toStdString();
  EXPECT_TRUE(print->styleSheet().contains(darkPrimary)) << print->styleSheet().toStdString();
  EXPECT_TRUE(workspace->findChild<QWidget*>("proformaNumber0")->styleSheet().contains(darkPrimary));
  EXPECT_TRUE(workspace->findChild<QWidget*>("proformaTotalValue")->styleSheet().contains(darkPrimary));
  // The round buttons' icons are drawn in the colour that reads on that fill.
  const QColor onFill = shell_palette::page(workspace);
  for (const char* name : {"proformaPrint", "proformaMail", "proformaSaleRound"}) {
    const QImage icon = workspace->findChild<QToolButton*>(name)->icon().pixmap(22, 22).toImage();
    bool drawn = false;
    for (int y = 0; y < icon.height() && !drawn; ++y)
      for (int x = 0; x < icon.width() && !drawn; ++x) {
        const QColor c = icon.pixelColor(x, y);
        drawn = c.alpha() > 200 && std::abs(c.red() - onFill.red()) < 24 && std::abs(c.green() - onFill.green()) < 24 &&
                std::abs(c.blue() - onFill.blue()) < 24;
      }
    EXPECT_TRUE(drawn) << name;
  }
}

}  // namespace

namespace {

using namespace proforma_test;

// Under the program's sheet (its font and the fields' padding) the number
// field's hint "Numéro du devis" is drawn whole, wide window or narrow.
TEST_F(ProformaTest, TheNumberFieldsHintFitsItUnderTheProgramsLook) {
  ProgramLook look;
  const int padding = WindowsThemeController::instance().theme().fieldPaddingX;
  for (int width : {1280, 1000, 899}) {
    SCOPED_TRACE(width);
    QWidget window;
    window.resize(width, 720);
    auto* workspace = new WindowsProformaWorkspace(api, &window);
    workspace->resize(window.size());
    window.show();
    ASSERT_TRUE(until([&] { return !workspace->state().loading(); }));
    auto* field = workspace->findChild<QLineEdit*>("proformaNumberField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Numéro du devis");
    EXPECT_GE(field->width(), 110);
    // Inside the one-pixel border, the padding and the edit's two pixels a side.
    const int room = field->width() - 2 * (1 + padding + 2);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), room) << field->width();
    EXPECT_LE(field->geometry().right(), field->parentWidget()->width());
  }
}

}  // namespace

namespace {

using namespace proforma_test;

// The client picker closed by its own close button: the choice ends with no
// client and the screen goes on (the picker closes its dialog itself, and the
// workspace must not finish it a second time).
TEST_F(ProformaView, TheClientPickerClosedByItsButtonLeavesTheClientAndTheScreen) {
  answer("clients_list", Json{{"clients", Json::array({{{"id", 3}, {"nom", "Joseph"}, {"prenom", "Marie"},
                                                         {"telephone", "+509 30 00 1000"}}})},
                              {"more", false}});
  bool done = false;
  auto choosing = [](WindowsProformaWorkspaceState* state, bool* done) -> QCoro::Task<void> {
    co_await state->chooseClient();
    *done = true;
  }(&workspace->state(), &done);
  QToolButton* close = nullptr;
  ASSERT_TRUE(until([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = top->findChild<QToolButton*>("clients-close"); found && found->isVisible()) close = found;
    return close != nullptr;
  }));
  QTimer::singleShot(0, close, &QToolButton::click);
  ASSERT_TRUE(until([&] { return done; }));
  ASSERT_TRUE(until([&] { return workspace->findChild<QDialog*>("proformaClientDialog") == nullptr; }));
  spin(std::chrono::milliseconds(50));
  EXPECT_FALSE(workspace->state().client().has_value());
  EXPECT_FALSE(workspace->state().busy());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

namespace {

using namespace proforma_test;

// A refused mail under the program's look: the error shows in red under the
// address, the dialog grows by that text only (the title stays at the top,
// no spare height between the texts) and it stays usable.
TEST_F(ProformaTest, AMailFailureShowsItsTextAndTheDialogKeepsItsLayout) {
  ProgramLook look;
  answer("proforma_mail", FakeReply::hangUpNow());
  QWidget window;
  window.resize(1280, 720);
  window.show();
  auto* dialog = new WindowsProformaMail(&window, api, record(5, Json::array({line(1, 10, 100, 1)})));
  QPointer<WindowsProformaMail> held(dialog);
  auto running = dialog->run();
  ASSERT_TRUE(until([&] { return dialog->isVisible(); }));
  auto* address = dialog->findChild<QLineEdit*>("proformaMailAddress");
  auto* send = dialog->findChild<QPushButton*>("proformaMailSend");
  auto* cancel = dialog->findChild<QPushButton*>("proformaMailCancel");
  auto* error = dialog->findChild<QLabel*>("proformaMailError");
  ASSERT_TRUE(address && send && cancel && error);
  address->setText("marie@exemple.ht");
  dialog->state().address = address->text();
  send->click();
  ASSERT_TRUE(until([&] { return error->isVisible() && !dialog->state().sending(); }));
  QApplication::processEvents();
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(sent("proforma_mail"), 1u);
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(address->isEnabled());
  const QRect title = dialog->titleLabel()->geometry();
  EXPECT_LE(title.top(), 24);
  EXPECT_LE(error->geometry().top() - address->geometry().bottom(), 16);
  EXPECT_LE(cancel->geometry().top() - error->geometry().bottom(), 16);
  EXPECT_LE(dialog->height() - cancel->geometry().bottom(), 24);
  EXPECT_LE(error->geometry().bottom(), dialog->height());
  // Another try goes out again; "Annuler" then closes it with nothing handed over.
  send->click();
  ASSERT_TRUE(until([&] { return sent("proforma_mail") == 2 && !dialog->state().sending(); }));
  cancel->click();
  EXPECT_FALSE(test_support::await(std::move(running)));
}

}  // namespace

namespace {

using namespace proforma_test;

// At 1000 px under the program's look: each price and line total is shown
// whole (the table scrolls instead), and a catalogue row keeps room for its
// price between the cart and its two buttons.
TEST_F(ProformaTest, At1000PixelsPricesAndTotalsAreShownWhole) {
  ProgramLook look;
  QWidget window;
  window.resize(1280, 710);
  auto* workspace = new WindowsProformaWorkspace(api, &window);
  workspace->resize(window.size());
  window.show();
  ASSERT_TRUE(until([&] { return !workspace->state().loading(); }));
  const Json settings = {{"currency", "HTG"}, {"line_discount_allowed", true}, {"discount_allowed", true}};
  workspace->state().showCatalogue(Json::array({product(1, "Riz long grain", {unit(10, "pièce", 12345.5)})}), settings);
  workspace->state().adopt(record(5, Json::array({line(1, 10, 123456.5, 3), line(1, 10, 862.5, 4)})));
  QApplication::processEvents();
  // Drawn wide first, then narrowed as a user does.
  window.resize(1000, 710);
  workspace->resize(window.size());
  QApplication::processEvents();
  int seen = 0;
  for (const char* name : {"proformaLinePrice", "proformaLineTotal"}) {
    for (auto* figure : workspace->findChildren<ProformaFigure*>(name)) {
      if (!figure->isVisible()) continue;
      ++seen;
      EXPECT_LE(figure->fontMetrics().horizontalAdvance(figure->text()), figure->width()) << figure->text().toStdString();
    }
  }
  EXPECT_EQ(seen, 4);
  // A larger total typed later widens its column too.
  workspace->state().lines().front()->data["quantity"] = 30.0;
  workspace->state().changed();
  QApplication::processEvents();
  for (auto* figure : workspace->findChildren<ProformaFigure*>("proformaLineTotal")) {
    if (!figure->isVisible()) continue;
    EXPECT_LE(figure->fontMetrics().horizontalAdvance(figure->text()), figure->width()) << figure->text().toStdString();
  }

  auto* list = workspace->findChild<QAbstractItemView*>("proformaCatalogueList");
  ASSERT_NE(list, nullptr);
  const QRect row = list->visualRect(list->model()->index(0, 0));
  QFont bold = list->font();
  bold.setBold(true);
  const int price = QFontMetrics(bold).horizontalAdvance("12345.5");
  const int label = QFontMetrics(list->font()).horizontalAdvance("HTG");
  EXPECT_GE(ProformaCatalogueDelegate::priceRect(row).width(), price + 4 + label) << row.width();
}

}  // namespace
