// The detail lists of a closure report: their groups, cells and total lines,
// what the two prints are given, and the dialog that shows them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QTest>

#include "app/cash/closure_details.h"
#include "app/cash/windows_closure_details.h"
#include "app/printing/print_bridge.h"
#include "tests/support/await.h"

using test_support::spinUntil;

namespace {

// Checks a closure's detail lists at two levels: the plain object that groups, formats and totals
// the rows, then the dialog that shows and prints them. Replies are built with only the list a
// test needs, and the same sales serve both levels, so the totals seen in the object must reappear
// in the table and in the PDF text. Prints go to a replaced bridge and tickets to a hook, so
// nothing reaches a printer. Both are coroutines, which is why the dialog tests wait for their
// results after a click.
Json reply(Json details) {
  return {{"company_name", "Boutique"},
          {"currency", "HTG"},
          {"report", {{"start", "2026-12-19"}, {"end", "2026-12-19"}, {"payments", Json::array({{{"base", 1}}})},
                      {"lines", Json::array({{{"fiche", 1}}})}, {"totals", Json::array()}, {"details", details}}}};
}

// The session is derived from the product's id, 101 for product 1, so the two can't be confused in
// the cells.
Json sale(const char* product, int id, double base, double usd = 0) {
  return {{"idproduit", id}, {"product", product}, {"session", 100 + id}, {"unit", "Sac"}, {"client", "Jean"},
          {"phone", "509"}, {"base", base}, {"usd", usd}, {"agent", "ana"}, {"date", "2026-12-19 10:00"}, {"note", "n"}};
}

// Riz comes twice with Huile between, so grouping has to gather rows that aren't adjacent. The
// sums are 10 + 20.5 = 30.50 for Riz, 5.00 and one dollar for Huile, 35.50 and one dollar in all.
// The note of 400 characters is there to force a wrapped cell.
Json abaReply() {
  Json rows = Json::array({sale("Riz", 1, 10), sale("Huile", 2, 5, 1), sale("Riz", 1, 20.5)});
  rows[1]["note"] = QString("livraison ").repeated(40).toStdString();
  return reply({{"transactions", rows}});
}

// Returns the text of every label with that object name, so an empty list proves that the label
// wasn't created.
QStringList texts(const QWidget& root, const char* name) {
  QStringList out;
  for (auto* l : root.findChildren<QLabel*>(name)) out << l->text();
  return out;
}

// The buffer is filled before it is opened, since QBuffer ignores setData once open. It is
// declared before the document so that it outlives it while pages are read.
QString pdfText(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  QString all;
  for (int p = 0; p < document.pageCount(); ++p) all += document.getAllText(p).text();
  return all;
}

}  // namespace

TEST(ClosureDetails, TransactionsGroupByProductInFirstSeenOrder) {
  ClosureDetails details(abaReply(), "transactions");
  ASSERT_EQ(details.groups().size(), 2u);
  EXPECT_EQ(details.groups()[0].product, "Riz");
  // Groups hold indexes into the rows, not copies: the first and third sales belong to Riz.
  EXPECT_EQ(details.groups()[0].rows, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(details.groups()[1].product, "Huile");
  EXPECT_EQ(details.headings().size(), 10);
  // Column 5 is the amount in HTG, which the dialog test reads again by that number.
  EXPECT_EQ(details.headings()[5], "Montant en HTG");
  EXPECT_EQ(details.cells(details.rows()[0]),
            (QStringList{"101", "Riz", "Sac", "Jean", "509", "10.00", "0.00", "ana", "2026-12-19 10:00", "n"}));
  EXPECT_EQ(details.subtotal(details.groups()[0]), "S.Total : 30.50 HTG / US 0.00");
  EXPECT_EQ(details.totalLine(details.rows(), "Total"), "Total : 35.50 HTG / US 1.00");

  // The print: one section per group, each with its own S.Total line.
  const auto sections = details.sections(details.rows());
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].productTitle, "Riz");
  EXPECT_EQ(sections[0].rows.size(), 2u);
  EXPECT_EQ(sections[0].subtotalLine, "S.Total : 30.50 HTG / US 0.00");
  EXPECT_EQ(sections[1].subtotalLine, "S.Total : 5.00 HTG / US 1.00");
  EXPECT_EQ(details.period(), "2026-12-19 — 2026-12-19");
  EXPECT_EQ(details.company(), "Boutique");
}

// Dollars are converted into the HTG amount but still shown apart: 100 + 10 × 130 gives 1400.00.
// With the 50 of the second expense the total is 1450.00, beside the unconverted 10 dollars.
TEST(ClosureDetails, ExpensesCountTheirDollarsAtTheirRate) {
  ClosureDetails details(reply({{"expenses", Json::array({{{"label", "Carburant"}, {"base", 100}, {"usd", 10}, {"rate", 130}},
                                                          {{"label", "Eau"}, {"base", 50}, {"usd", 0}, {"rate", 130}}})}}),
                         "expenses");
  EXPECT_EQ(details.headings(), (QStringList{"Dépense", "Montant HTG", "Montant US", "Taux", "Notes"}));
  EXPECT_EQ(details.cells(details.rows()[0]), (QStringList{"Carburant", "1400.00", "10.00", "130.00", ""}));
  // Without dollars the rate plays no part, so both cells show a dash even though the reply has a
  // rate.
  EXPECT_EQ(details.cells(details.rows()[1]), (QStringList{"Eau", "50.00", "—", "—", ""}));
  EXPECT_EQ(details.totalLine(details.rows(), "Total"), "Total : 1450.00 HTG / US 10.00");
  const auto sections = details.sections(details.rows());
  // Expenses aren't grouped: one section holds them all, with no product title and no subtotal
  // line.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_TRUE(sections[0].productTitle.isEmpty());
  EXPECT_TRUE(sections[0].subtotalLine.isEmpty());
  EXPECT_EQ(sections[0].rows.size(), 2u);
}

// A fraction is cut, so 2.7 is read as 2, and a missing mode counts as 0, or Cash. Numbers without
// a name give Autre.
TEST(ClosureDetails, DepositTransferTypes) {
  const std::pair<Json, const char*> cases[] = {{0, "Cash"},         {2, "Carte de crédit"}, {"3", "MonCash"},
                                                {6, "Dépôt"},        {9, "Autre"},           {-1, "Autre"},
                                                {2.7, "Carte de crédit"}, {Json(), "Cash"}};
  for (const auto& [mode, name] : cases) EXPECT_EQ(ClosureDetails::transferName(mode), name) << mode.dump();
  ClosureDetails details(reply({{"deposits", Json::array({{{"label", "Marie"}, {"base", 300}, {"usd", 2}, {"payment_mode", 3}}})}}),
                         "deposits");
  EXPECT_EQ(details.headings(), (QStringList{"Client", "Dépôt HTG", "Dépôt US", "Type transfert", "Commentaire"}));
  EXPECT_EQ(details.cells(details.rows()[0]), (QStringList{"Marie", "300.00", "2.00", "MonCash", ""}));
}

// The ticket reuses the report's layout: each deposit becomes an entry in totals whose label holds
// its fields on separate lines. Two deposits and the final total make 3 entries, and payments and
// lines are emptied so that nothing else prints.
TEST(ClosureDetails, ATicketOfDepositsHoldsOneEntryPerDepositAndTheTotal) {
  const Json deposits = Json::array({{{"label", "Marie"}, {"base", 300}, {"usd", 2}, {"payment_mode", 0}, {"note", "acompte"}},
                                     {{"label", "Paul"}, {"base", 50}, {"usd", 0}, {"payment_mode", 5}}});
  ClosureDetails details(reply({{"deposits", deposits}}), "deposits");
  const Json document = details.ticketDocument(details.rows(), "Dépôt client");
  EXPECT_EQ(document["document_title"], "Dépôt client");
  EXPECT_EQ(document["company_name"], "Boutique");
  const Json& report = document["report"];
  EXPECT_EQ(report["payments"], Json::array());
  EXPECT_EQ(report["lines"], Json::array());
  EXPECT_EQ(report["start"], "2026-12-19");
  ASSERT_EQ(report["totals"].size(), 3u);
  EXPECT_EQ(report["totals"][0]["label"],
            "Client : Marie\nDépôt HTG : 300.00\nDépôt US : 2.00\nType transfert : Cash\nCommentaire : acompte");
  EXPECT_EQ(report["totals"][0]["base"], 300);
  EXPECT_EQ(report["totals"][1]["label"].get<std::string>().find("Type transfert : Virement") != std::string::npos, true);
  // 300 + 50 in HTG and 2 + 0 in dollars; deposits are not converted.
  EXPECT_EQ(report["totals"][2], (Json{{"label", "Total"}, {"base", 350.0}, {"usd", 2.0}}));
  // The reply itself is left as it was.
  EXPECT_EQ(details.document()["report"]["payments"].size(), 1u);
}

// Covers a report without details, an empty report and a null reply: each must give no rows and no
// groups, and not throw.
TEST(ClosureDetails, AMissingListIsEmpty) {
  for (const Json& r : {reply(Json::object()), Json{{"report", Json::object()}}, Json()}) {
    ClosureDetails details(r, "deposits");
    EXPECT_TRUE(details.rows().empty());
    EXPECT_TRUE(details.groups().empty());
  }
}

// Shows a real dialog and keeps what it reports, for as long as the test holds it.
struct Dialog {
  explicit Dialog(Json r, QString kind = "transactions") : dialog(ClosureDetails(std::move(r), kind), "Transaction", hooks()) {
    dialog.show();
  }
  WindowsClosureDetails::Hooks hooks() {
    WindowsClosureDetails::Hooks h;
    h.message = [this](QString text) { messages << text; };
    // Stands in for the page preview: the document is kept and the coroutine ends at once.
    h.printTicket = [this](Json document) -> QCoro::Task<void> {
      tickets.push_back(document);
      co_return;
    };
    return h;
  }
  QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(name); }
  // Both lists are declared before the dialog because its hooks write to them: they exist before
  // it is built and are destroyed after it.
  QStringList messages;
  std::vector<Json> tickets;
  WindowsClosureDetails dialog;
};

// The bridge is shared by the whole program, so it is copied first and put back at the end;
// otherwise later tests would call a lambda that points to a destroyed fixture.
class PrintDialogFake : public ::testing::Test {
 protected:
  PrintDialogFake() : saved(print_bridge::bridge()) {
    print_bridge::bridge().printWithDialog = [this](QWidget*, QByteArray pdf, QString name,
                                                    page_formats::PageFormat) -> QCoro::Task<void> {
      // Thrown inside the coroutine, so the dialog meets the failure when it awaits the print. An
      // empty text means success.
      if (!failure.empty()) throw std::runtime_error(failure);
      printed.emplace_back(name, pdf);
      co_return;
    };
  }
  ~PrintDialogFake() override { print_bridge::bridge() = saved; }
  print_bridge::Bridge saved;
  std::string failure;
  std::vector<std::pair<QString, QByteArray>> printed;
};

using ClosureDetailsDialog = PrintDialogFake;

TEST_F(ClosureDetailsDialog, ShowsEachGroupWithItsSubtotalThenTheTotal) {
  Dialog d(abaReply());
  EXPECT_EQ(d.dialog.windowTitle(), "Transaction");
  ClosureDetailsTable* table = d.dialog.table();
  ASSERT_NE(table, nullptr);
  using Kind = ClosureDetailsModel::Kind;
  // Per group: its product, the heading line, its rows, its subtotal.
  QStringList shown;
  // Rows of every kind share one model, and KindRole tells them apart. Titles and subtotals keep
  // their text in column 0, whereas headings and sales are recognised here by column 5.
  const auto* model = table->model();
  for (int i = 0; i < model->rowCount(); ++i) {
    const auto kind = static_cast<Kind>(model->index(i, 0).data(ClosureDetailsModel::KindRole).toInt());
    const QString first = model->index(i, 0).data().toString();
    switch (kind) {
      case Kind::Product: shown << "product " + first; break;
      case Kind::Heading: shown << "heading " + model->index(i, 5).data().toString(); break;
      case Kind::Row: shown << "row " + model->index(i, 5).data().toString(); break;
      case Kind::Subtotal: shown << first; break;
    }
  }
  EXPECT_EQ(shown, (QStringList{"product Riz", "heading Montant en HTG", "row 10.00", "row 20.50",
                                "S.Total : 30.50 HTG / US 0.00", "product Huile", "heading Montant en HTG", "row 5.00",
                                "S.Total : 5.00 HTG / US 1.00"}));
  EXPECT_EQ(model->columnCount(), 10);
  EXPECT_EQ(texts(d.dialog, "closureDetailsTotal"), QStringList{"Total : 35.50 HTG / US 1.00"});
  EXPECT_TRUE(d.button("closureDetailsTicket")->isEnabled());
  EXPECT_TRUE(d.button("closureDetailsPrintAll")->isEnabled());
  // A long cell wraps at 250 pixels: its column stops there and its line grows.
  EXPECT_LE(table->columnWidth(9), 250 + 2 * 8);
}

// No total label is created and both print buttons are disabled, so an empty sheet can't be asked
// for.
TEST_F(ClosureDetailsDialog, AnEmptyListSaysSoAndPrintsNothing) {
  Dialog d(reply(Json::object()), "expenses");
  EXPECT_EQ(texts(d.dialog, "closureDetailsEmpty"), QStringList{"Aucune opération sur cette période."});
  EXPECT_TRUE(texts(d.dialog, "closureDetailsTotal").isEmpty());
  EXPECT_FALSE(d.button("closureDetailsTicket")->isEnabled());
  EXPECT_FALSE(d.button("closureDetailsPrintAll")->isEnabled());
}

TEST_F(ClosureDetailsDialog, AGroupPrintsItsOwnRowsUnderItsProduct) {
  Dialog d(abaReply());
  ClosureDetailsTable* table = d.dialog.table();
  ASSERT_NE(table, nullptr);
  // The group's print button is painted in the table, not a widget, so its rectangle is clicked on
  // the viewport.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->printButton(0).center());
  ASSERT_TRUE(spinUntil([&] { return printed.size() == 1; }));
  EXPECT_EQ(printed[0].first, "Riz");
  const QString text = pdfText(printed[0].second);
  // The total line of a group's print is its subtotal.
  EXPECT_TRUE(text.contains("Total : 30.50 HTG / US 0.00")) << text.toStdString();
  // The other product must be absent, which shows that only the group's rows were given to the
  // print.
  EXPECT_FALSE(text.contains("Huile"));

  d.button("closureDetailsPrintAll")->click();
  ASSERT_TRUE(spinUntil([&] { return printed.size() == 2; }));
  // Printing everything takes the dialog's title as its name, where a group's print took its
  // product.
  EXPECT_EQ(printed[1].first, "Transaction");
  EXPECT_TRUE(pdfText(printed[1].second).contains("Total : 35.50 HTG / US 1.00"));
  EXPECT_TRUE(d.messages.isEmpty());
}

// The failure's text is set before the click, then has to reach the user through the message hook
// with its prefix.
TEST_F(ClosureDetailsDialog, AFailedPrintSaysWhyAndLeavesTheDialogOpen) {
  failure = "aucune imprimante";
  Dialog d(abaReply());
  d.button("closureDetailsPrintAll")->click();
  ASSERT_TRUE(spinUntil([&] { return !d.messages.isEmpty(); }));
  EXPECT_EQ(d.messages, QStringList{"Impression impossible : aucune imprimante"});
  EXPECT_TRUE(d.dialog.isVisible());
}

// The three sales and the total line make 4 entries: the groups add no subtotals of their own to
// the ticket.
TEST_F(ClosureDetailsDialog, TheTicketGoesToThePagePreviewWithEveryRow) {
  Dialog d(abaReply());
  d.button("closureDetailsTicket")->click();
  ASSERT_TRUE(spinUntil([&] { return d.tickets.size() == 1; }));
  EXPECT_EQ(d.tickets[0]["document_title"], "Transaction");
  EXPECT_EQ(d.tickets[0]["report"]["totals"].size(), 4u);
  EXPECT_TRUE(d.dialog.isVisible());
}
