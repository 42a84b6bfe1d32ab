/*
 * Turns typed text into numbers, and numbers into the texts, suggestions and choices a sale shows.
 * Typed figures go through readReal, whose empty result means unreadable text while 0 means a
 * typed zero; typedNumber gives 0 for both. A figure that reads may still be NaN or infinite, so
 * the rebate entry and the quantity field test for that themselves. The rebate entry alone keeps
 * state: one amount of money, from which the field not being typed in is rewritten.
 */
#include "app/sale/sale_rules.h"

#include "app/sale/image/sale_page_image_helpers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

#include "app/data/business_api.h"
#include "app/data/payment_lists.h"

namespace sale_page {

std::optional<double> readReal(const std::string& text) {
  std::string t = text;
  for (char& c : t) {
    if (c == ',') c = '.';
  }
  std::size_t begin = t.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  std::size_t end = t.find_last_not_of(" \t\r\n");
  t = t.substr(begin, end - begin + 1);
  // number() reads the same forms; it gives 0 for what does not read, so a
  // non-zero answer or a text of zeros tells the two apart.
  const double value = business_api::number(Json(t));
  if (value != 0 || std::isnan(value)) return value;
  std::string body = t;
  // from_chars takes no leading plus sign, so the sign goes first: "+0,00" is checked as 0.00 and
  // gives 0, while "abc" gives nothing.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.erase(0, 1);
  double zero = 1;
  auto result = std::from_chars(body.data(), body.data() + body.size(), zero, std::chars_format::general);
  if (result.ec == std::errc() && result.ptr == body.data() + body.size()) return 0.0;
  // A figure such as 1e-400 is well formed but too small for a double; it counts as 0, not as
  // unreadable.
  if (result.ec == std::errc::result_out_of_range) return 0.0;
  return std::nullopt;
}

std::optional<double> readReal(const QString& text) { return readReal(text.toStdString()); }

double typedNumber(const QString& text) { return readReal(text).value_or(0); }

QString amountText(double value) { return QString::fromStdString(business_api::amount(Json(value))); }

std::string wholeOrShortest(double value) {
  // NaN and infinities take the shortest form, as do fractions and values from 1e21 up.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21) {
    return business_api::quantity(Json(value));
  }
  return business_api::shortestText(value);
}

namespace {
std::vector<double> roundedUp(double due, std::initializer_list<double> steps, bool withDue) {
  // From the due as shown, in cents: 100 × 1.10 is 110.00000000000001 and
  // would skip 110 itself.
  due = std::round(due * 100) / 100;
  std::vector<double> out;
  auto put = [&](double v) {
    for (double seen : out) {
      if (seen == v) return;
    }
    out.push_back(v);
  };
  if (withDue) put(due);
  // With the tender steps a due of 137 gives 140, 150, 200, 250, 500 and 1000: step 10 gives 140
  // again and step 50 gives 150 again, and put drops both. A due of 0 leaves the single value 0.
  for (double k : steps) put(std::ceil(due / k) * k);
  return out;
}
}  // namespace

std::vector<double> tenderSuggestions(double due) {
  return roundedUp(due, {5, 10, 25, 50, 100, 250, 500, 1000}, false);
}

std::vector<double> roundedAmounts(double due) { return roundedUp(due, {5, 25, 50, 100, 500}, true); }

QString imageCurrency(const Json& value) {
  // Entities decoded as well as tags removed: one cleaning for every view.
  return QString::fromStdString(
      imageCurrency(value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt));
}

bool switchOn(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1;
  return value.is_string() && value.get<std::string>() == "1";
}

// One copy of the lists, shared with the finance screens.
const QStringList& paymentModeLabels() { return payment_lists::paymentModeLabels(); }
const QStringList& bankLabels() { return payment_lists::bankLabels(); }
const QStringList& insurerLabels() { return payment_lists::insurerLabels(); }
const QStringList& cardLabels() { return payment_lists::cardLabels(); }

QStringList offeredModes(const Json& source) {
  const Json enabled = source.is_object() ? source.value("payment_modes_enabled", Json()) : Json();
  if (switchOn(enabled)) return paymentModeLabels();
  // Relies on cash being the first label. A source that is not an object ends here too, its switch
  // read as null.
  return {paymentModeLabels().front()};
}

namespace {
}  // namespace

ArticleRebateEntry::ArticleRebateEntry(double gross, double current, double maxPercent)
    : gross_(gross), value_(current), maxPercent_(maxPercent) {
  percentField_ = amountText(gross > 0 ? current / gross * 100 : 0);
  amountField_ = amountText(current);
}

// The typed text stays in its field unchanged and the amount field follows: with a gross of 300,
// "10" holds 30 and writes 30.00 there. Text that does not read empties the value, which makes the
// entry invalid, and leaves the amount field at its last figure.
void ArticleRebateEntry::typePercent(const QString& text) {
  percentField_ = text;
  std::optional<double> p = readReal(text);
  value_ = p ? std::optional<double>(gross_ * *p / 100) : std::nullopt;
  if (value_ && std::isfinite(*value_)) amountField_ = amountText(*value_);
}

void ArticleRebateEntry::typeAmount(const QString& text) {
  amountField_ = text;
  value_ = readReal(text);
  if (value_ && std::isfinite(*value_)) percentField_ = amountText(gross_ > 0 ? *value_ / gross_ * 100 : 0);
}

bool ArticleRebateEntry::valid() const {
  if (!value_ || !std::isfinite(*value_) || *value_ < 0 || *value_ > gross_) return false;
  // The margin absorbs rounding: 0.07 on a gross of 1 comes out as 7.000000000000001 %, which a
  // limit of 7 must still accept.
  if (gross_ != 0) return *value_ / gross_ * 100 <= maxPercent_ + 0.000001;
  // A zero gross stays out of the division, where 0 / 0 would give NaN and refuse even a zero
  // rebate.
  return *value_ == 0;
}

QString ArticleRebateEntry::computed(const QString& label) const {
  return valid() ? QStringLiteral("− ") + amountText(*value_) + ' ' + label : QStringLiteral("—");
}

QString ArticleRebateEntry::after(const QString& label) const {
  return valid() ? amountText(gross_ - *value_) + ' ' + label : QStringLiteral("—");
}

QString ArticleRebateEntry::message() const {
  if (!valid()) return QStringLiteral("Rabais invalide ou supérieur à votre autorisation.");
  return QStringLiteral("Maximum autorisé : ") + QString::fromStdString(wholeOrShortest(maxPercent_)) +
         QStringLiteral(" %");
}

namespace quantity_field {

std::optional<double> accept(const QString& text, double minimum) {
  std::optional<double> q = readReal(text.trimmed());
  // NaN compares false with both bounds and would pass without the isfinite test.
  if (!q || !std::isfinite(*q) || *q < minimum || *q > kMaximum) return std::nullopt;
  return q;
}

QString tooltip(bool accepted, double minimum) {
  if (accepted) return QStringLiteral("Saisir la quantité");
  // A whole minimum gets a decimal, 1 becoming 1.0. The upper bound is written out below, so it
  // must follow kMaximum by hand.
  std::string m = business_api::shortestText(minimum);
  if (m.find('.') == std::string::npos && m.find('e') == std::string::npos) m += ".0";
  return QStringLiteral("Quantité entre ") + QString::fromStdString(m) + QStringLiteral(" et 1 000 000");
}

}  // namespace quantity_field

}  // namespace sale_page
