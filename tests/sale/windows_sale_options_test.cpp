/*
 * Checks two sale widgets through their callbacks and their state. The search options take their
 * state from setters and report clicks and typing through callbacks, while the actions enable a
 * button when setCallbacks gives it a function. Child widgets are found by object name, and
 * nothing is shown on screen.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/sale/classic/windows_sale_actions.h"
#include "app/sale/classic/windows_sale_search_options.h"

namespace {

TEST(SaleSearchOptions, ButtonsReportAndShowTheirState) {
  // The panel places the workspace's fields (and owns them from then on).
  QLineEdit* name = new QLineEdit;
  QLineEdit* code = new QLineEdit;
  QLineEdit* category = new QLineEdit;
  WindowsSaleSearchOptions options(name, code, category);
  std::vector<QString> modes;
  std::vector<bool> toggles;
  int scanner = 0, quick = 0, searches = 0;
  options.onMode = [&](QString m) { modes.push_back(m); };
  options.onCategories = [&](bool b) { toggles.push_back(b); };
  options.onScanner = [&] { ++scanner; };
  options.onQuickSearch = [&] { ++quick; };
  options.onSearch = [&] { ++searches; };

  auto* fields = options.findChild<QWidget*>("saleSearchFields");
  // isHidden reads the widget's own flag; isVisible would be false before and after setMode, as
  // the panel itself is not shown.
  EXPECT_TRUE(fields->isHidden());
  options.setMode("advanced");
  EXPECT_FALSE(fields->isHidden());
  EXPECT_TRUE(options.findChild<QPushButton*>("saleSearchAdvanced")->property("selected").toBool());
  EXPECT_FALSE(options.findChild<QPushButton*>("saleSearchSimple")->property("selected").toBool());

  options.findChild<QPushButton*>("saleSearchSimple")->click();
  options.findChild<QPushButton*>("saleSearchAdvanced")->click();
  options.findChild<QPushButton*>("saleSearchScanner")->click();
  options.findChild<QPushButton*>("saleQuickSearch")->click();
  // onMode was in place before setMode ran, yet the list holds just the two clicks: a mode set
  // from outside is not reported back.
  EXPECT_EQ(modes, (std::vector<QString>{"simple", "advanced"}));
  EXPECT_EQ(scanner, 1);
  EXPECT_EQ(quick, 1);

  // The toggle asks for the negation of what it shows.
  options.setIncludeCategories(true);
  options.findChild<QPushButton*>("saleSearchCategories")->click();
  options.setIncludeCategories(false);
  options.findChild<QPushButton*>("saleSearchCategories")->click();
  EXPECT_EQ(toggles, (std::vector<bool>{false, true}));

  // Text set by code counts like typing, one search for each field. The total of 3 also shows that
  // the clicks above started none.
  name->setText("riz");
  code->setText("R1");
  category->setText("Épicerie");
  EXPECT_EQ(searches, 3);
}

TEST(SaleActions, OnlyGivenActionsWork) {
  WindowsSaleActions actions(new QWidget);
  int printed = 0, proforma = 0;
  // The functions are for print, details and proforma, in that order. The null one leaves Details
  // disabled, with the reason in its tooltip, and click() on a disabled button does nothing.
  actions.setCallbacks([&] { ++printed; }, nullptr, [&] { ++proforma; });
  auto* print = actions.findChild<QToolButton*>("saleActionPrint");
  auto* details = actions.findChild<QToolButton*>("saleActionDetails");
  EXPECT_EQ(print->toolTip(), "Imprimer");
  EXPECT_EQ(details->toolTip(), "Détails — indisponible pour cette fiche");
  EXPECT_FALSE(details->isEnabled());
  print->click();
  details->click();
  actions.findChild<QToolButton*>("saleActionProforma")->click();
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(proforma, 1);
  EXPECT_EQ(actions.findChild<QToolButton*>("saleActionWhatsApp")->toolTip(),
            "WhatsApp — indisponible pour cette fiche");

  // While busy the workspace gives no proforma and, without a receipt, nothing else.
  actions.setCallbacks(nullptr, nullptr, nullptr);
  // The second call replaces the first as a whole, so Print and Proforma, which worked above, must
  // be off again.
  for (QToolButton* b : actions.findChildren<QToolButton*>()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

}  // namespace
