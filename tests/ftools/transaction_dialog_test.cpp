// The transaction dialog offscreen: its amounts' checks, the result of the
// safe form with or without a register, and the fields of the payment form
// per payment mode.
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "app/finance/financial_transaction_dialog.h"

namespace {

// The ids come as text and as a fraction. The tests below expect 7 from "7" and 9 from 9.8, so a
// fraction is cut off and not rounded up to 10.
const Json kRegisters = Json::array({{{"id", "7"}, {"name", "Caisse 7"}}, {{"id", 9.8}, {"name", "Caisse 9"}}});

// Holds one dialog without a parent, which is why the destructor deletes it. The helpers find
// fields by object name. combo gives null for a field the form lacks, which the payment test
// relies on, while type needs a field that exists.
struct Dialog {
  FinancialTransactionDialog* dialog;
  explicit Dialog(bool safeForm, int mode = 0, Json initial = Json::object())
      : dialog(new FinancialTransactionDialog(nullptr, "HTG", "Nouvelle transaction · Coffre #2", safeForm, kRegisters,
                                              std::move(initial), mode)) {}
  ~Dialog() { delete dialog; }
  void type(const char* name, const QString& text) { dialog->findChild<QLineEdit*>(name)->setText(text); }
  QComboBox* combo(const char* name) { return dialog->findChild<QComboBox*>(name); }
};

TEST(TransactionDialog, TheAmountsStartAtZeroAndMustBeReadableAndAboveZeroTogether) {
  struct Case {
    const char* base;
    const char* usd;
    const char* error;  // null: accepted
    double wantBase, wantUsd;
  };
  // An empty field is unreadable and does not count as zero, so it gives another error than two
  // zeros. With -2 and 5 the sum is above zero, yet the entry is refused, since each amount is
  // checked by itself. A comma works as the decimal sign: "12,50" gives 12.5. One zero is fine
  // when the other amount is positive.
  const Case cases[] = {
      {"0.00", "0.00", "Saisissez un montant.", 0, 0},
      {"0.00", "", "Montant incorrect.", 0, 0},
      {"abc", "0.00", "Montant incorrect.", 0, 0},
      {"-2", "5", "Montant incorrect.", 0, 0},
      {"12,50", "0.00", nullptr, 12.5, 0},
      {"0", "3.25", nullptr, 0, 3.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " / " + c.usd);
    Dialog d(true);
    EXPECT_EQ(d.dialog->findChild<QLineEdit*>("transactionBase")->text(), "0.00");
    EXPECT_EQ(d.dialog->findChild<QLineEdit*>("transactionUsd")->text(), "0.00");
    d.type("transactionBase", c.base);
    d.type("transactionUsd", c.usd);
    const std::optional<Json> result = d.dialog->submit();
    if (c.error) {
      EXPECT_FALSE(result);
      EXPECT_EQ(d.dialog->errorText(), c.error);
      // A refused entry stays as typed, so the user can correct it.
      EXPECT_EQ(d.dialog->findChild<QLineEdit*>("transactionBase")->text(), c.base);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ((*result)["base"], c.wantBase);
      EXPECT_EQ((*result)["usd"], c.wantUsd);
    }
  }
}

TEST(TransactionDialog, TheSafeFormGivesTheOperationNoteAndRegister) {
  // The initial amount 40 is shown with two decimals. With no register touched, the result says so
  // twice: cash_transfer is false and cash_register_id is 0.
  Dialog none(true, 0, {{"base", 40}});
  EXPECT_EQ(none.dialog->findChild<QLineEdit*>("transactionBase")->text(), "40.00");
  const Json plain = none.dialog->submit().value();
  EXPECT_EQ(plain["operation"], "deposit");
  EXPECT_EQ(plain["cash_transfer"], false);
  EXPECT_EQ(plain["cash_register_id"], 0);
  EXPECT_EQ(plain["payment_mode"], 0);

  Dialog tied(true);
  tied.type("transactionBase", "500");
  tied.type("transactionNote", "fin de journée");
  QComboBox* registers = tied.combo("transactionRegister");
  // The two registers plus the "no register" entry at position 0. Position 1 is therefore the
  // first register, id 7, and position 2 the one given as 9.8.
  ASSERT_EQ(registers->count(), 3);
  EXPECT_EQ(registers->itemText(0), "Aucune caisse");
  EXPECT_EQ(registers->itemData(2).toLongLong(), 9);
  registers->setCurrentIndex(1);
  tied.combo("transactionOperation")->setCurrentIndex(1);
  const Json result = tied.dialog->submit().value();
  // The whole object is compared, so a key added to or dropped from the result fails here as well.
  // Fields that belong to the payment form are still present, as 0 or empty text.
  EXPECT_EQ(result, (Json{{"operation", "withdraw"}, {"base", 500.0}, {"usd", 0.0}, {"note", "fin de journée"},
                          {"cash_transfer", true}, {"cash_register_id", 7}, {"payment_mode", 0}, {"bank", 0},
                          {"insurance", 0}, {"card", 0}, {"payment_reference", ""}}));
}

TEST(TransactionDialog, ThePaymentFormShowsTheFieldsOfItsMode) {
  struct Case {
    int mode;
    bool bank, insurance, card, reference;
  };
  // The columns follow the struct: mode, bank, insurance, card, reference. Mode 1 has bank and
  // insurance together, while 6 and 0 have none of the four.
  const Case cases[] = {{1, true, true, false, true},   {2, false, false, true, true},  {3, false, false, false, true},
                        {4, true, false, false, true},  {5, true, false, false, true},  {6, false, false, false, false},
                        {0, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Dialog d(false, c.mode);
    // findChild also finds hidden widgets, so null means the field was never built for this mode,
    // not merely hidden.
    EXPECT_EQ(d.combo("transactionBank") != nullptr, c.bank);
    EXPECT_EQ(d.combo("transactionInsurance") != nullptr, c.insurance);
    EXPECT_EQ(d.combo("transactionCard") != nullptr, c.card);
    EXPECT_EQ(d.dialog->findChild<QLineEdit*>("transactionReference") != nullptr, c.reference);
    // The register list is passed to this form too, and must still not bring up a register field.
    EXPECT_EQ(d.combo("transactionOperation"), nullptr);
    EXPECT_EQ(d.combo("transactionRegister"), nullptr);
    d.type("transactionBase", "100");
    // The result carries the position in the list: choosing entry 2 gives bank 2, and a list left
    // alone gives 0.
    if (c.bank) d.combo("transactionBank")->setCurrentIndex(2);
    const Json result = d.dialog->submit().value();
    EXPECT_EQ(result["operation"], "pay");
    EXPECT_EQ(result["payment_mode"], c.mode);
    EXPECT_EQ(result["bank"], c.bank ? 2 : 0);
    EXPECT_EQ(result["insurance"], 0);
    EXPECT_EQ(result["card"], 0);
    EXPECT_EQ(result["payment_reference"], "");
    EXPECT_EQ(result["note"], "");
    EXPECT_EQ(result["cash_transfer"], false);
  }
}

// Since positions are what submit returns, moving an entry would change the meaning of the number.
// The count of 6 is "Choisir" at 0 plus five banks.
TEST(TransactionDialog, TheListsKeepTheirPositions) {
  Dialog d(false, 1);
  QComboBox* bank = d.combo("transactionBank");
  ASSERT_EQ(bank->count(), 6);
  EXPECT_EQ(bank->itemText(0), "Choisir");
  EXPECT_EQ(bank->itemText(5), "CAPITAL BANK");
  EXPECT_EQ(d.combo("transactionInsurance")->itemText(3), "CONAM. OFATMA");
  Dialog card(false, 2);
  EXPECT_EQ(card.combo("transactionCard")->itemText(4), "UNICARTE");
}

}  // namespace
