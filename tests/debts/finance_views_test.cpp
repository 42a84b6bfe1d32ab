// What the views decide themselves: the finance entry's dispatch, the day's
// panels in one row from 1,050 px, the debts' lock over every control.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/finance/finance_page.h"
#include "app/finance/windows_daily_summary.h"
#include "app/finance/windows_daily_summary_rows.h"
#include "app/finance/windows_debts.h"
#include "app/finance/windows_finance_page.h"
#include "app/finance/windows_financial_tools.h"
#include "app/printing/print_bridge.h"
#include "app/ui/windows_theme_controller.h"
#include "app/data/offline_operations.h"
#include "tests/debts/debts_fixture.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/program_look.h"
#include "tests/support/shown_text.h"

namespace {

using test_support::FakeReply;
using test_support::until;

// Gives the tests below the debts fixture under a name of their own: the fake service's answers,
// the api handle and the helpers for waiting and restoring come from there.
class FinanceViews : public debts_test::DebtsTest {};

// A day of two agents: Anne's two receipts and Paul's one, of which 12 and
// 21 are partly paid.
Json twoAgentsDay() {
  // The balances sit on both sides of the limit between partly and fully paid: a negative one is
  // still owed, however small. So 12 at -0.01 and 21 at -40 make the two partial payments of the
  // summary, while 13 at 5 counts as complete.
  return Json::parse(R"({
    "date": "2026-12-19", "currency": "HTG", "summary": {"receipts": 3, "partial": 2},
    "agents": [
      {"name": "Anne", "email": "anne@shop.test", "receipts": 2,
       "sheets": [{"session": 12, "balance": -0.01, "discount": 0}, {"session": 13, "balance": 5, "discount": 0}]},
      {"name": "Paul", "email": "paul@shop.test", "receipts": 1,
       "sheets": [{"session": 21, "balance": -40, "discount": 0}]}]})");
}

// The kind given to the entry chooses the screen class: "debt" gives the debts screen and
// "expense" the journal page. For "vault" the entry calls the builder passed as its last argument.
TEST_F(FinanceViews, TheEntryShowsTheScreenOfItsKind) {
  answer("tools_list", Json::object());
  FinancePage debts(api, "debt", "Dettes");
  // The cast yields null when the entry built another class, so the assertion below has to stand
  // before the first use of the view.
  auto* view = qobject_cast<WindowsDebts*>(debts.screen());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->state().title().toStdString(), "Dettes");
  FinancePage expense(api, "expense", "Sorties");
  auto* journal = qobject_cast<WindowsFinancePage*>(expense.screen());
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->state().title().toStdString(), "Sorties");
  EXPECT_EQ(journal->state().kind(), "expense");
  // Each screen's bar shows its title.
  auto shows = [](QWidget* screen, const char* title) {
    // The title is searched among all the labels of the screen, so the check holds wherever the
    // bar places it and whatever other labels stand around it.
    for (QLabel* label : screen->findChildren<QLabel*>())
      if (test_support::shownText(label) == QString::fromUtf8(title)) return true;
    return false;
  };
  EXPECT_TRUE(shows(view, "Dettes"));
  EXPECT_TRUE(shows(journal, "Sorties"));
  QString asked;
  // The builder only notes what it was called with and returns a bare widget. This proves that the
  // kind and the title both reach it unchanged.
  FinancePage safes(api, "vault", "Coffres", [&](BusinessApi, QString kind, QString title) -> QWidget* {
    asked = kind + "/" + title;
    return new QWidget;
  });
  EXPECT_EQ(asked.toStdString(), "vault/Coffres");
  // Both screens have to be idle before the test returns, because the pages are destroyed at the
  // end of this scope.
  ASSERT_TRUE(until([&] { return !view->state().busy() && !journal->state().busy(); }));
}

TEST_F(FinanceViews, TheDaysPanelsStandInOneRowFrom1050) {
  answer("tools_list", Json{{"date", "2026-12-19"}, {"hide_discounts", true}});
  WindowsDailySummary summary(api);
  // The window is 32 px wider than the limit. At 1,082 px the panels share a row and at 1,081 px,
  // tried further down, they do not, so the limit applies to the window's width less 32 px.
  summary.resize(1050 + 32, 700);
  summary.show();
  ASSERT_TRUE(until([&] { return !summary.state().busy() && !summary.state().reply().empty(); }));
  ASSERT_TRUE(until([&] { return summary.findChild<QWidget*>("dailySummaryPanel_receipts") != nullptr; }));
  EXPECT_TRUE(summary.oneRow());
  // Two shares beside one, once the layout has settled (the panels may be
  // drawn again meanwhile, so they are looked up each time).
  double share = 0;
  // An equal y shows that the two panels share a row, and the check for a positive width keeps the
  // division valid. If the wait times out, the last ratio measured is printed, or 0 when none was.
  EXPECT_TRUE(until([&] {
    QWidget* revenue = summary.findChild<QWidget*>("dailySummaryPanel_revenue");
    QWidget* receipts = summary.findChild<QWidget*>("dailySummaryPanel_receipts");
    if (!revenue || !receipts || revenue->width() <= 0 || revenue->y() != receipts->y()) return false;
    share = double(receipts->width()) / revenue->width();
    return std::abs(share - 2.0) < 0.1;
  })) << share;
  summary.resize(1049 + 32, 700);
  ASSERT_TRUE(until([&] { return !summary.oneRow(); }));
  // Below the limit the two panels become equally wide instead of two to one. One pixel of
  // difference is allowed, since an odd width can't be halved exactly.
  ASSERT_TRUE(until([&] {
    QWidget* r = summary.findChild<QWidget*>("dailySummaryPanel_revenue");
    QWidget* s = summary.findChild<QWidget*>("dailySummaryPanel_receipts");
    return r && s && r->isVisible() && s->isVisible() && r->width() > 0 && std::abs(r->width() - s->width()) <= 1;
  }));
}

TEST_F(FinanceViews, APendingPaymentLocksTheDebtsControlsButResume) {
  // A payment that was started but not settled, in the form the screen keeps it: the action to
  // send and its full payload, request key included.
  Json pending = {{"action", "finance_save"},
                  {"payload", {{"kind", "debt"}, {"operation", "pay"}, {"record_id", 1}, {"source", "fiche"},
                               {"base", 10.0}, {"usd", 0.0}, {"payment_mode", 0}, {"request_key", "finance:1:9"}}}};
  // The record must be in the store before the view is created, because the view finds the pending
  // payment during its first load and locks itself from it.
  test_support::await(WindowsFinanceStore::write(api, "aux-debt", Json{{"pending", pending}}));
  WindowsDebts view(api, "Dettes");
  view.resize(1200, 800);
  view.show();
  ASSERT_TRUE(until([&] { return !view.state().busy(); }));
  EXPECT_TRUE(view.findChild<QWidget*>("debtsResume")->isVisible());
  EXPECT_TRUE(view.findChild<QAbstractButton*>("debtsResumeButton")->isEnabled());
  EXPECT_FALSE(view.findChild<QLineEdit*>("debtsSearch")->isEnabled());
  EXPECT_FALSE(view.findChild<QAbstractButton*>("debtsPaid")->isEnabled());
  for (QAbstractButton* print : view.findChildren<QAbstractButton*>("debtsPrint")) EXPECT_FALSE(print->isEnabled());
  for (QTableView* table : view.findChildren<QTableView*>("debtsTable")) EXPECT_FALSE(table->isEnabled());

  // "Reprendre" sends the stored payment with its first key; the journal settles it.
  view.findChild<QAbstractButton*>("debtsResumeButton")->click();
  // Two conditions are needed: the screen is idle, and the pending payment is gone from its state.
  // Only then is the journal read.
  ASSERT_TRUE(until([&] { return !view.state().busy() && !view.state().pending(); }));
  // The payment just resumed is the last event of the offline journal. Its key must be the stored
  // "finance:1:9", because a newly made key would make the same payment look like a second one.
  const Json event = test_support::await(OfflineOperations::read(api))["events"].back();
  EXPECT_EQ(event["key"], "finance:1:9");
  EXPECT_TRUE(view.findChild<QLineEdit*>("debtsSearch")->isEnabled());
}

TEST_F(FinanceViews, TheStatementOpensInThePrintPreview) {
  QByteArray pdf;
  QString named;
  QWidget* over = nullptr;
  // The preview is replaced by a function that keeps its arguments and opens nothing, so the test
  // can look at the document without a window waiting for the user. It writes to the locals above
  // by reference, so they are declared first.
  restoreAfter(WindowsFinancialTools::preview()) = [&](QWidget* context, QByteArray bytes,
                                                       QString title) -> QCoro::Task<void> {
    over = context;
    pdf = bytes;
    named = title;
    co_return;
  };
  int dialogs = 0;
  // This counter guards the other way out: printing a statement must go through the preview and
  // leave the print dialog unopened, so it has to stay at 0.
  restoreAfter(print_bridge::bridge().printWithDialog) = [&](QWidget*, QByteArray, QString,
                                                             page_formats::PageFormat) -> QCoro::Task<void> {
    ++dialogs;
    co_return;
  };
  WindowsDebts view(api, "Dettes");
  view.resize(1200, 800);
  view.show();
  // The print buttons appear with the tables, once the debts are loaded, so being idle is not
  // enough: at least one button must exist before front() is called.
  ASSERT_TRUE(until([&] { return !view.state().busy() && !view.findChildren<QAbstractButton*>("debtsPrint").empty(); }));
  view.findChildren<QAbstractButton*>("debtsPrint").front()->click();
  ASSERT_TRUE(until([&] { return !pdf.isEmpty() && !view.state().busy(); }));
  EXPECT_EQ(named.toStdString(), "Relevé des dettes · 2026-12");
  // The preview must receive the debts view itself as its context, not the button or a table
  // inside it.
  EXPECT_EQ(over, &view);
  EXPECT_EQ(dialogs, 0);
  printing_test::ReadPdf read(pdf);
  // The PDF is read back as text, so the shop's name, the client and the column heading are
  // checked in what would be printed and not in the widgets.
  const QString text = read.text(0);
  EXPECT_TRUE(text.contains("Boutique")) << text.toStdString();
  EXPECT_TRUE(text.contains("Anne Joseph")) << text.toStdString();
  EXPECT_TRUE(text.contains("Dernier paiement")) << text.toStdString();
}

TEST_F(FinanceViews, PaymentFieldsTakeEitherDecimalMarkAndNoLetters) {
  // A French PC: its own decimal mark is the comma.
  const QLocale before;
  // The default locale belongs to the whole process and Qt's widgets and validators take it when
  // they are created. It is therefore set before the view is built, and the former one is put back
  // afterwards for the other tests.
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  atEnd([before] { QLocale::setDefault(before); });
  WindowsDebts view(api, "Dettes");
  view.resize(1200, 800);
  view.show();
  ASSERT_TRUE(until([&] { return !view.state().busy(); }));
  const Json sheet = view.state().rows().front();
  // The payment fields exist only for a chosen client, so the first sheet's client is selected in
  // its month before a field is looked for.
  test_support::await(view.state().selectClient(sheet, "2026-12"));
  ASSERT_TRUE(until([&] { return view.findChild<QLineEdit*>("debtsPay_base") != nullptr; }));
  struct Case {
    const char* typed;
    const char* kept;
  };
  // A refused character is dropped and the rest stays: "4a.b2" loses its letters and becomes
  // "4.2", "-3" loses its sign. The comma of "7,5" is kept as typed and not turned into a point.
  for (const Case& c : std::vector<Case>{{"12.50", "12.50"}, {"7,5", "7,5"}, {"4a.b2", "4.2"}, {"-3", "3"}}) {
    SCOPED_TRACE(c.typed);
    QLineEdit* field = view.findChild<QLineEdit*>("debtsPay_base");
    field->clear();
    // The keys are sent one at a time, as from a keyboard, so that each character passes the
    // field's input check. Calling setText would go round it.
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(field->text().toStdString(), c.kept);
    // The state must hold the same text as the field, since the amount typed lives there too and
    // not only in the widget.
    EXPECT_EQ(view.state().payField(sheet, "base").toStdString(), c.kept);
  }
}

TEST_F(FinanceViews, ThePaidSheetsTakeEightyFivePercentOfTheWindow) {
  QWidget window;
  window.resize(1280, 720);
  // The view is a child of the window, and the dialog is later searched for under that window,
  // whose size is the one it must respect.
  auto* view = new WindowsDebts(api, "Dettes", &window);
  view->resize(1280, 720);
  window.show();
  ASSERT_TRUE(until([&] { return !view->state().busy(); }));
  view->findChild<QAbstractButton*>("debtsPaid")->click();
  QDialog* dialog = nullptr;
  // The dialog can be visible before its list is filled, so the wait also asks for a first line.
  // Its height is measured with content in it.
  ASSERT_TRUE(until([&] {
    dialog = window.findChild<QDialog*>("paidDebtsDialog");
    return dialog && dialog->isVisible() && !dialog->findChildren<QWidget*>("paidDebtsLine").empty();
  }));
  // Title, list and buttons together, within the window.
  EXPECT_LE(dialog->height(), 720 * 85 / 100 + 1);
  // For a window of 720 px, 85 % is 612 px. The height must lie between 576 and 613 px, the upper
  // bound leaving one pixel for rounding.
  EXPECT_GE(dialog->height(), 720 * 80 / 100);
  EXPECT_GE(dialog->width(), 1100);
  dialog->reject();

  // A window narrower than the dialog: the dialog keeps within it.
  window.resize(1000, 720);
  view->resize(1000, 720);
  view->findChild<QAbstractButton*>("debtsPaid")->click();
  // A closed dialog can remain a child of the window for a while, so the search goes on until it
  // returns a visible dialog other than the first.
  ASSERT_TRUE(until([&] {
    QDialog* again = window.findChild<QDialog*>("paidDebtsDialog");
    if (!again || again == dialog || !again->isVisible()) return false;
    dialog = again;
    return true;
  }));
  EXPECT_LE(dialog->width(), 1000);
  dialog->reject();
}

TEST_F(FinanceViews, AnExpandedLineWrapsItsBadgesWhole) {
  Json sheets = Json::array();
  // Twenty sheets with five-digit numbers, 31000 to 31019, make badges wide enough and numerous
  // enough that one line can't hold them in a narrow panel.
  for (int i = 0; i < 20; ++i) sheets.push_back({{"session", 31000 + i}, {"balance", 0.0}, {"discount", 0.0}});
  answer("tools_list", Json{{"date", "2026-12-19"},
                            {"summary", {{"receipts", 20}}},
                            {"agents", Json::array({{{"name", "Anne"}, {"email", "anne@shop.test"}, {"receipts", 20},
                                                     {"sheets", sheets}}})}});
  WindowsDailySummary summary(api);
  summary.resize(700, 700);  // panels too narrow for eight badges a line
  summary.show();
  ASSERT_TRUE(until([&] { return !summary.state().busy() && !summary.state().reply().empty(); }));
  // A line is named by its panel and the agent's email, so this opens Anne's line among the
  // receipts and leaves her lines in other panels alone.
  summary.state().toggle("receipts:anne@shop.test");
  QList<QWidget*> badges;
  // Opening a line may build its widgets again, so the panel and badges are looked up at every
  // try. The last badge having a width shows that the layout has reached the end of the list.
  ASSERT_TRUE(until([&] {
    QWidget* panel = summary.findChild<QWidget*>("dailySummaryPanel_receipts");
    if (!panel) return false;
    badges = panel->findChildren<QWidget*>("dailySummaryBadge");
    return badges.size() == 20 && badges.back()->isVisible() && badges.back()->width() > 0;
  }));
  QWidget* body = summary.findChild<QWidget*>("dailySummaryPanel_receipts")->findChild<QWidget*>("dailySummaryPanelBody");
  int rows = 0, lastY = -1;
  for (QWidget* badge : badges) {
    // A badge narrower than its size hint would cut its number.
    EXPECT_GE(badge->width(), badge->sizeHint().width());
    // The badge's right edge is converted to the body's coordinates, because its own position is
    // relative to its direct parent, which need not be the body.
    EXPECT_LE(badge->mapTo(body, QPoint(badge->width(), 0)).x(), body->width());
    // A new row is counted each time y differs from the badge before. Starting from -1 makes the
    // first badge count as row one.
    if (badge->y() != lastY) ++rows, lastY = badge->y();
  }
  EXPECT_GT(rows, 1);  // wrapped, not squeezed into one line
}

// What the summary shows, panel by panel in layout order: texts, agent
// lines, and each chip as [session, tooltip].
std::vector<std::string> shownSummary(WindowsDailySummary& summary) {
  std::vector<std::string> out;
  // The walker is a std::function because it calls itself for nested layouts, which a plain auto
  // lambda can't do by its own name.
  std::function<void(QLayout*)> walk = [&](QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QLayout* inner = item->layout()) {
        walk(inner);
        continue;
      }
      QWidget* w = item->widget();
      // Spacers are layout items without a widget and show nothing, so they are passed over.
      if (!w) continue;
      // Partial payments are painted by one widget and have no child buttons to read. Their rows
      // are taken from its data and written in the same form as a real badge, so both kinds
      // compare alike.
      if (auto* rows = qobject_cast<windows_daily_summary::PartialRows*>(w)) {
        for (const auto& row : rows->rows()) {
          out.push_back(row.text.toStdString());
          out.push_back("[" + row.session.toStdString() + ", " +
                        windows_daily_summary::PartialRows::tooltip(row.full).toStdString() + "]");
        }
      } else if (w->objectName() == "dailySummaryBadge") {
        // Badges are handled ahead of other buttons: a QToolButton is also a QAbstractButton, and
        // the branch below would record its text without its tooltip.
        auto* chip = qobject_cast<QToolButton*>(w);
        out.push_back("[" + chip->text().toStdString() + ", " + chip->toolTip().toStdString() + "]");
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        out.push_back(button->text().toStdString());
      } else if (auto* label = qobject_cast<QLabel*>(w)) {
        out.push_back(test_support::shownText(label).toStdString());
      }
    }
  };
  for (const char* name : {"revenue", "discount", "receipts", "partial"}) {
    QWidget* panel = summary.findChild<QWidget*>(QString("dailySummaryPanel_") + name);
    if (!panel) continue;
    out.push_back(std::string("# ") + test_support::shownText(panel->findChild<QLabel*>("dailySummaryPanelTitle")).toStdString());
    walk(panel->findChild<QWidget*>("dailySummaryPanelBody")->layout());
  }
  return out;
}

TEST_F(FinanceViews, TheSummaryKeptAcrossARefreshShowsWhatAFreshOneShows) {
  // The three agents separate the rules of the panels. Paul has revenue but no receipts, Zoé has a
  // receipt but no revenue, and her sheet carries a discount of 5 while her own total is 0.
  answer("tools_list", Json::parse(R"({
    "date": "2026-12-19", "currency": "HTG",
    "summary": {"revenue": 1500, "discount": 30.5, "receipts": 4, "partial": 2},
    "agents": [
      {"name": "Anne", "email": "anne@shop.test", "revenue": 1000, "discount": 30.5, "receipts": 3,
       "sheets": [{"session": 11, "balance": 0, "discount": 30.5}, {"session": 12, "balance": -0.01, "discount": 0},
                  {"session": 13, "balance": 5, "discount": 0}]},
      {"name": "Paul", "email": "paul@shop.test", "revenue": 500, "discount": 2, "receipts": 0,
       "sheets": [{"session": 21, "balance": -40, "discount": 0}]},
      {"name": "Zoé", "email": "zoe@shop.test", "revenue": 0, "discount": 0, "receipts": 1,
       "sheets": [{"session": 31, "balance": 0, "discount": 5}]}]})"));
  answer("tools_history", Json{{"currency", "HTG"}, {"header", {{"prenom", "Paul"}}}});
  // Lines are opened only after the reply has arrived, when the agents they belong to are known.
  auto open = [&](WindowsDailySummary& summary, std::initializer_list<const char*> expanded) {
    summary.resize(1200, 700);
    summary.show();
    EXPECT_TRUE(until([&] { return !summary.state().busy() && !summary.state().reply().empty(); }));
    for (const char* key : expanded) summary.state().toggle(key);
  };
  // Revenue and receipts list the agents with receipts, so Paul's 500 has no line and Zoé's 0.00
  // has one. The discount panel lists agents with a discount total, Anne and Paul, and counts
  // their discounted sheets: 1 for Anne, 0 for Paul.
  const std::vector<std::string> collapsed = {
      "# Recette Tot HTG 1500.00", "Anne : HTG 1000.00", "Zoé : HTG 0.00",
      "# Rabais Tot HTG 30.50", "Anne : 1  ▸", "Paul : 0  ▸",
      "# Quantité Fiche 4", "Anne : 3  ▸", "Zoé : 1  ▸",
      "# Qt paiement partiel 2", "Anne  ", "[12, Paiement incomplet]", "Paul  ", "[21, Paiement incomplet]"};
  // The same agent opens differently in each panel: under discounts only sheet 11, the one with a
  // discount, and under receipts all three of Anne's sheets.
  const std::vector<std::string> expanded = {
      "# Recette Tot HTG 1500.00", "Anne : HTG 1000.00", "Zoé : HTG 0.00",
      "# Rabais Tot HTG 30.50", "Anne : 1  ▾", "[11, Paiement complet]", "Paul : 0  ▸",
      "# Quantité Fiche 4", "Anne : 3  ▾", "[11, Paiement complet]", "[12, Paiement incomplet]",
      "[13, Paiement complet]", "Zoé : 1  ▸",
      "# Qt paiement partiel 2", "Anne  ", "[12, Paiement incomplet]", "Paul  ", "[21, Paiement incomplet]"};

  WindowsDailySummary kept(api);
  open(kept, {});
  EXPECT_EQ(shownSummary(kept), collapsed);
  kept.state().toggle("discount:anne@shop.test");
  kept.state().toggle("receipts:anne@shop.test");
  // The panels are read straight after the toggles without a turn of the event loop, so they have
  // to be up to date when toggle() returns.
  EXPECT_EQ(shownSummary(kept), expanded);
  // A reload of the same day must keep the open lines open. Compare the day picked further down,
  // which closes them.
  test_support::await(kept.state().load());
  EXPECT_EQ(shownSummary(kept), expanded);
  {
    WindowsDailySummary fresh(api);
    open(fresh, {"discount:anne@shop.test", "receipts:anne@shop.test"});
    EXPECT_EQ(shownSummary(kept), shownSummary(fresh));
  }
  kept.state().toggle("discount:anne@shop.test");
  // Index 4 is Anne's discount line: the revenue title and its two lines take 0 to 2, the discount
  // title 3.
  EXPECT_EQ(shownSummary(kept)[4], "Anne : 1  ▸");

  // The painted chips: drawn in their colour, and a click opens the sheet.
  auto* rows = kept.findChild<windows_daily_summary::PartialRows*>();
  ASSERT_NE(rows, nullptr);
  // The grab holds only what lies inside the widget, so it must first be tall enough for the
  // second chip, Paul's sheet 21.
  ASSERT_TRUE(until([&] { return rows->isVisible() && rows->height() >= rows->chipRect(1).bottom(); }));
  const QImage painted = rows->grab().toImage();
  const QRect chip = rows->chipRect(1);
  // The sample lies three pixels inside the left edge at mid-height, on the chip's background and
  // away from its number.
  EXPECT_EQ(painted.pixelColor(chip.left() + 3, chip.center().y()), QColor("#d32f2f"));
  EXPECT_EQ(rows->chipAt(QPoint(chip.left() - 2, chip.center().y())), -1);  // the name is no chip
  QTest::mouseClick(rows, Qt::LeftButton, {}, chip.center());
  QDialog* dialog = nullptr;
  ASSERT_TRUE(until([&] { return (dialog = kept.window()->findChild<QDialog*>("summarySheetDialog")) && dialog->isVisible(); }));
  ASSERT_TRUE(until([&] { return !service.requestsFor("tools_history").empty(); }));
  EXPECT_EQ(service.requestsFor("tools_history")[0].json()["session"], 21);
  dialog->reject();

  // A day change collapses every line, as a fresh summary of that day shows it.
  kept.state().hooks.pickDay = [](QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
    co_return QDate(2026, 12, 19);
  };
  test_support::await(kept.state().pickDate());
  EXPECT_EQ(shownSummary(kept), collapsed);
  WindowsDailySummary fresh(api);
  open(fresh, {});
  EXPECT_EQ(shownSummary(kept), shownSummary(fresh));
}

TEST_F(FinanceViews, ThePaintedChipsHaveTheBadgesBoxAndTheKeyboardOpensThem) {
  answer("tools_list", twoAgentsDay());
  answer("tools_history", Json{{"currency", "HTG"}, {"header", {{"prenom", "Anne"}}}});
  QWidget window;
  window.resize(1200, 700);
  auto* summary = new WindowsDailySummary(api, &window);
  summary->resize(1200, 700);
  window.show();
  window.activateWindow();
  // Keyboard focus exists only in an active window. Without this wait focusWidget() could be null
  // in the steps below.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(until([&] { return !summary->state().busy() && !summary->state().reply().empty(); }));
  summary->state().toggle("receipts:anne@shop.test");

  // Anne's sheet 12 is a button among her expanded receipts and a painted
  // chip among the partial payments: the same box.
  QToolButton* badge = nullptr;
  auto* rows = summary->findChild<windows_daily_summary::PartialRows*>();
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(until([&] {
    for (QToolButton* b : summary->findChild<QWidget*>("dailySummaryPanel_receipts")->findChildren<QToolButton*>("dailySummaryBadge"))
      if (b->text() == "12" && b->isVisible()) badge = b;
    return badge && rows->isVisible() && rows->height() >= rows->chipRect(1).bottom();
  }));
  ASSERT_EQ(rows->rows()[0].session.toStdString(), "12");
  EXPECT_EQ(rows->chipRect(0).size(), badge->size());
  // Numbers with as many digits give equal boxes, so the chips line up from row to row.
  EXPECT_EQ(rows->chipRect(1).size(), rows->chipRect(0).size());  // "21": as wide as "12"
  // Narrower than a line, the name gives way and the chip stays whole.
  const int wide = rows->width(), at = rows->chipRect(0).left();
  // The width now ends in the middle of the first chip's former place. The chip must move left
  // over the name's space and keep its size; its right edge is compared with width() - 1, since
  // QRect::right() is the last pixel inside.
  rows->resize(at + badge->width() / 2, rows->height());
  EXPECT_LE(rows->chipRect(0).right(), rows->width() - 1);
  EXPECT_EQ(rows->chipRect(0).size(), badge->size());
  rows->resize(wide, rows->height());
  EXPECT_EQ(rows->chipRect(0).left(), at);

  // Tab reaches the rows on their first chip, marked; Tab and the arrows go
  // from chip to chip.
  const QImage unmarked = rows->grab().toImage();
  badge->setFocus(Qt::OtherFocusReason);
  // The number of stops before the rows is left open, but limited to 30 so that a broken Tab order
  // fails at the assertion instead of looping for ever.
  for (int i = 0; i < 30 && QApplication::focusWidget() != rows; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rows);
  EXPECT_EQ(rows->currentChip(), 0);
  const QRect first = rows->chipRect(0);
  // The point lies two pixels above the first chip, where the mark is drawn around it. It must
  // change when chip 0 is current and return to its former colour when chip 1 takes over.
  const QPoint ring(first.center().x(), first.top() - 2);
  EXPECT_NE(rows->grab().toImage().pixelColor(ring), unmarked.pixelColor(ring));
  QTest::keyClick(rows, Qt::Key_Tab);
  EXPECT_EQ(rows->currentChip(), 1);
  EXPECT_EQ(rows->grab().toImage().pixelColor(ring), unmarked.pixelColor(ring));
  QTest::keyClick(rows, Qt::Key_Up);
  EXPECT_EQ(rows->currentChip(), 0);
  EXPECT_TRUE(rows->accessibleName().contains("12"));
  QTest::keyClick(rows, Qt::Key_Down);
  QTest::keyClick(rows, Qt::Key_Tab);  // past the last chip: on out of the rows
  EXPECT_NE(QApplication::focusWidget(), rows);
  // Coming back with Shift+Tab enters at the last chip, 1, whereas Tab from before the rows
  // entered at 0. Both directions thus pass through every chip.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), rows);
  EXPECT_EQ(rows->currentChip(), 1);

  // Space opens the focused chip's sheet, as a click does.
  QTest::keyClick(rows, Qt::Key_Up);
  QTest::keyClick(rows, Qt::Key_Space);
  QDialog* dialog = nullptr;
  ASSERT_TRUE(until([&] { return (dialog = window.findChild<QDialog*>("summarySheetDialog")) && dialog->isVisible(); }));
  ASSERT_TRUE(until([&] { return !service.requestsFor("tools_history").empty(); }));
  EXPECT_EQ(service.requestsFor("tools_history")[0].json()["session"], 12);
  dialog->reject();
}

TEST_F(FinanceViews, OnANarrowWindowOnlyTheTablesScrollSideways) {
  WindowsDebts view(api, "Dettes");
  view.resize(1000, 720);
  view.show();
  ASSERT_TRUE(until([&] { return !view.state().busy() && view.findChild<QTableView*>("debtsTable") != nullptr; }));
  QWidget* page = view.findChild<QWidget*>("debtsScroll");
  // The layout may need several turns to fit the new width, so the test waits for the month arrow
  // to come within the page before it measures the other controls.
  ASSERT_TRUE(until([&] {
    QWidget* right = view.findChild<QWidget*>("debtsMonthsRight");
    return right->mapTo(&view, QPoint(right->width(), 0)).x() <= page->width();
  }));
  for (const char* name : {"debtsPaid", "debtsMonthsRight", "debtsClear"}) {
    QWidget* control = view.findChild<QWidget*>(name);
    EXPECT_LE(control->mapTo(&view, QPoint(control->width(), 0)).x(), page->width()) << name;
  }
  // The tables keep nearly the full 1,000 px of the window, so they have not been squeezed to make
  // room for the rest.
  for (QTableView* table : view.findChildren<QTableView*>("debtsTable")) EXPECT_GE(table->width(), 950);
}

}  // namespace

// The keyboard tests walk the day of two agents.
class SummaryKeys : public FinanceViews {
 protected:
  void SetUp() override {
    // The answer is set before the summary is created, since its first load asks for it. A fatal
    // failure in SetUp keeps the test body from running, so the tests can rely on an active window
    // and a loaded day.
    FinanceViews::SetUp();
    answer("tools_list", twoAgentsDay());
    frame.resize(1200, 700);
    summary = new WindowsDailySummary(api, &frame);
    summary->resize(1200, 700);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_TRUE(until([&] { return !summary->state().busy() && !summary->state().reply().empty(); }));
  }
  void TearDown() override {
    // The theme controller is shared by the whole process, so light is restored here for the tests
    // that follow, whatever mode this one ended in.
    test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
    FinanceViews::TearDown();
  }
  // What a screen reader says of the control the keyboard is on.
  static std::string focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(none)";
    if (qobject_cast<QScrollArea*>(w)) return "[scrolled panel]";
    QAccessibleInterface* about = QAccessible::queryAccessibleInterface(w);
    return about ? about->text(QAccessible::Name).toStdString() : "(?)";
  }
  QPushButton* line(const QString& text) const {
    // The text goes on with a count and an arrow that change, so only its beginning is compared.
    // The result is the first match or null, and is looked up again after a change since the
    // button may have been replaced.
    for (auto* b : summary->findChildren<QPushButton*>("dailySummaryAgent"))
      if (b->text().startsWith(text)) return b;
    return nullptr;
  }
  // A panel built anew is shown on the next turn of the event loop, as a key
  // typed by hand would find it.
  void settle() const {
    ASSERT_TRUE(until([&] {
      for (auto* w : summary->findChildren<QAbstractButton*>())
        if (w->objectName().startsWith("dailySummary") && !w->isVisible() &&
            !w->testAttribute(Qt::WA_WState_ExplicitShowHide))  // a chip gauge is hidden for good
          return false;
      return true;
    }));
  }
  // The names of the next `count` stops of Tab (or Shift+Tab).
  static std::vector<std::string> tabs(int count, Qt::Key key = Qt::Key_Tab) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      // The key goes to whichever widget has the focus at that moment, because each press may move
      // it.
      QTest::keyClick(QApplication::focusWidget(), key);
      out.push_back(focused());
    }
    return out;
  }
  // The frame owns the summary, and as a member of this class it is destroyed before the members
  // of the base fixtures, so the summary goes while the api it uses still exists.
  QWidget frame;
  WindowsDailySummary* summary = nullptr;
};

TEST_F(SummaryKeys, TabFollowsTheReadingOrderAfterAnExpandOrACollapse) {
  using V = std::vector<std::string>;
  // Space opens a line and leaves the keyboard on it; Tab then reads its
  // chips, then the next line, and Shift+Tab comes back the same way.
  line("Anne")->setFocus(Qt::TabFocusReason);
  // The key is sent to the focused widget and not to a kept pointer, because opening a line may
  // replace its button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  ASSERT_EQ(focused(), "Anne : 2  ▾");
  // The extra parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(tabs(3), (V{"12", "13", "Paul : 1  ▸"}));
  EXPECT_EQ(tabs(3, Qt::Key_Backtab), (V{"13", "12", "Anne : 2  ▾"}));

  // Closed again, and the next line opened: the same order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  ASSERT_EQ(focused(), "Anne : 2  ▸");
  EXPECT_EQ(tabs(1), (V{"Paul : 1  ▸"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  ASSERT_EQ(focused(), "Paul : 1  ▾");
  EXPECT_EQ(tabs(1), (V{"21"}));
  // On to the next panel (its scrolled body, which the arrows scroll, then
  // its painted chips), not back to the top of the page.
  EXPECT_EQ(tabs(2), (V{"[scrolled panel]", "Fiche #12, Anne, Paiement incomplet"}));
  EXPECT_EQ(tabs(2, Qt::Key_Backtab), (V{"[scrolled panel]", "21"}));
}

TEST_F(SummaryKeys, TheKeyboardStaysOnItsControlWhenTheAppearanceChanges) {
  test_support::ProgramLook look;
  summary->state().toggle("receipts:anne@shop.test");
  settle();
  struct Case {
    const char* what;
    std::function<void()> focus;
    std::string name;
  };
  // Each case puts the keyboard on another kind of control and gives the name it must have. The
  // name is compared and not the pointer, since a change of appearance may rebuild the widget.
  const std::vector<Case> cases = {
      {"a chip button of an open line", [&] {
         for (auto* b : summary->findChildren<QToolButton*>("dailySummaryBadge"))
           if (b->text() == "13" && b->isVisible()) b->setFocus(Qt::TabFocusReason);
       }, "13"},
      {"a line", [&] { line("Paul")->setFocus(Qt::TabFocusReason); }, "Paul : 1  ▸"},
      {"the second painted chip", [&] {
         summary->findChild<windows_daily_summary::PartialRows*>()->setFocus(Qt::TabFocusReason);
         // Focus arriving by Tab lands on the first chip, so one Down is needed to stand on the
         // second.
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
       }, "Fiche #21, Paul, Paiement incomplet"},
      {"the date", [&] { summary->findChild<QWidget*>("dailySummaryDate")->setFocus(Qt::TabFocusReason); },
       "2026-12-19"},
  };
  bool dark = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.focus();
    ASSERT_EQ(focused(), c.name);
    for (int turn = 0; turn < 2; ++turn) {
      // The flag lives outside both loops and flips at each turn, so every case goes to dark and
      // back to light, and the next one starts in light.
      dark = !dark;
      look.apply(dark);
      test_support::await(WindowsThemeController::instance().select(dark ? WindowsThemeController::Mode::Dark
                                                                           : WindowsThemeController::Mode::Light));
      settle();
      EXPECT_EQ(focused(), c.name) << (dark ? "in dark" : "in light");
      EXPECT_TRUE(QApplication::focusWidget()->isVisible());
    }
  }
}

TEST_F(SummaryKeys, TheKeyboardsControlIsMarkedInItsOwnBox) {
  test_support::ProgramLook look;
  summary->state().toggle("receipts:anne@shop.test");
  for (const bool dark : {false, true}) {
   look.apply(dark);
   settle();
   QToolButton* chip = nullptr;
   for (auto* b : summary->findChildren<QToolButton*>("dailySummaryBadge"))
     if (b->text() == "12" && b->isVisible()) chip = b;
   ASSERT_NE(chip, nullptr);
   // The casts give the list one element type, as a tool button and a push button pointer have
   // none in common for the compiler to deduce.
   for (QWidget* control : {static_cast<QWidget*>(chip), static_cast<QWidget*>(line("Paul"))}) {
    SCOPED_TRACE(control->objectName().toStdString() + (dark ? " in dark" : " in light"));
    // The keyboard is moved to the date first, so that the picture taken next shows the control
    // without its mark.
    summary->findChild<QWidget*>("dailySummaryDate")->setFocus(Qt::TabFocusReason);
    const QSize box = control->size();
    const QImage plain = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    EXPECT_TRUE(control->grab().toImage() != plain) << "the focused control looks as the others";
    // The mark must be drawn inside the box. If it made the control ask for more room, the lines
    // around it would shift each time the keyboard passed.
    EXPECT_EQ(control->sizeHint().height(), box.height());
    EXPECT_EQ(control->size(), box);
   }
  }
}
