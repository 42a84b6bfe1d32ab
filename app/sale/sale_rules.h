#pragma once
// The counting rules of the counter sale that every basket view shares: how
// typed numbers are read, how quantities and percentages are written, the
// rounded amounts offered for a cash tender, the payment modes and their
// choice lists, and the line rebate entry.
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "embedding/json.h"

namespace sale_page {

// A typed real: "," read as ".", surrounding blanks ignored; nothing when the
// text is empty or not a number. NaN and infinities read as such.
std::optional<double> readReal(const std::string& text);
std::optional<double> readReal(const QString& text);
// number() of a typed text with "," read as "." (0 when it does not read).
double typedNumber(const QString& text);

// An amount with exactly 2 decimals, as every figure of the sale shows it.
QString amountText(double value);

// A whole value as its integer digits, another in its shortest decimal form
// (3, 2.5, 0.001, 33.333333333333336).
std::string wholeOrShortest(double value);

// A tender's suggestion buttons: the due amount rounded up to a multiple of
// 5, 10, 25, 50, 100, 250, 500 and 1000, without repeats, in that order.
std::vector<double> tenderSuggestions(double due);
// The full checkout page's: the due amount itself, then rounded up to a
// multiple of 5, 25, 50, 100 and 500, without repeats.
std::vector<double> roundedAmounts(double due);

// A currency label without markup; "GDES" when nothing is left.
QString imageCurrency(const Json& value);

// A switch of the settings: true, 1 or "1".
bool switchOn(const Json& value);

// The seven payment modes (index = "payment_mode") and the choice lists.
const QStringList& paymentModeLabels();
const QStringList& bankLabels();
const QStringList& insurerLabels();
const QStringList& cardLabels();
// The modes offered for a settings or quote map: the seven when
// "payment_modes_enabled" is on, else "Espèces" alone.
QStringList offeredModes(const Json& source);

// The line rebate entry: the two linked fields, the validity and the texts.
class ArticleRebateEntry {
 public:
  ArticleRebateEntry(double gross, double current, double maxPercent);

  void typePercent(const QString& text);
  void typeAmount(const QString& text);
  bool valid() const;

  double gross() const { return gross_; }
  std::optional<double> value() const { return value_; }
  const QString& percentField() const { return percentField_; }
  const QString& amountField() const { return amountField_; }
  // "− 30.00 HTG" / "—", "270.00 HTG" / "—", the line under them.
  QString computed(const QString& label) const;
  QString after(const QString& label) const;
  QString message() const;

 private:
  double gross_;
  std::optional<double> value_;
  double maxPercent_;
  QString percentField_;
  QString amountField_;
};

// The quantity field's rules.
namespace quantity_field {
constexpr double kMaximum = 1'000'000;
// The accepted quantity of a typed text, or nothing.
std::optional<double> accept(const QString& text, double minimum);
// "Saisir la quantité", or the range hint while the text is refused.
QString tooltip(bool accepted, double minimum);
}  // namespace quantity_field

}  // namespace sale_page
