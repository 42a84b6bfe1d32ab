/*
 * Small pieces for the image sale: a readable currency name, the balance line with its label, and
 * the button that opens the receipt list. The balance widget takes its texts from
 * imageBalanceText, which in turn cleans the currency through imageCurrency. Widgets are returned
 * without a parent, so the caller has to place them in a layout or own them.
 */
#include "app/sale/sale_page_image_helpers.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/data/business_api.h"
#include "app/shell/desktop_ui.h"

namespace sale_page {

namespace {
// The ampersand goes first, so "&amp;lt;" becomes "&lt;" and then "<" within one call.
QString decodeEntities(QString text) {
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  return text;
}

// Drops each stretch from "<" to the next ">". A "<" that is never closed is kept as text: "<b>5"
// gives "5", while "a<b" stays whole.
QString withoutTags(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'<') {
      const qsizetype close = text.indexOf(u'>', i + 1);
      if (close >= 0) {
        i = close;
        continue;
      }
    }
    out.append(text[i]);
  }
  return out;
}

// The bullets are strokes 0.01 long; their round caps make them visible as dots.
const char* kListSvg =
    R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linecap="round"><path d="M9 6.5h11M9 12h11M9 17.5h11"/><path d="M4.5 6.5h.01M4.5 12h.01M4.5 17.5h.01" stroke-width="2.6"/></g>)";
}  // namespace

std::string imageCurrency(const std::optional<std::string>& currency) {
  QString text = QString::fromStdString(currency.value_or("GDES"));
  // Entities are decoded before tags are removed, so escaped markup goes too:
  // "&lt;b&gt;HTG&lt;/b&gt;" ends as "HTG". Text with nothing left falls back to "GDES".
  text = decodeEntities(decodeEntities(text));
  text = withoutTags(text).trimmed();
  return text.isEmpty() ? std::string("GDES") : text.toStdString();
}

BalanceText imageBalanceText(const std::string& currency, double value) {
  // Rounding before the sign test keeps tiny remainders from choosing the label: 0.004 becomes 0
  // and reads "Balance". The sign shows only in the label, so -12.5 is "Balance" with the figure
  // for 12.5.
  const double cents = std::round(value * 100.0) / 100.0;  // std::round: halves away from zero
  BalanceText out;
  out.label = cents > 0 ? QStringLiteral("Monnaie") : QStringLiteral("Balance");
  out.figure = QString::fromStdString(business_api::amount(Json(std::fabs(cents))) + " " + imageCurrency(currency));
  return out;
}

QWidget* imageBalance(const std::string& currency, double value, bool compact) {
  const BalanceText text = imageBalanceText(currency, value);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("image-balance"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(text.label);
  label->setObjectName(QStringLiteral("image-balance-label"));
  auto* figure = new QLabel(text.figure);
  figure->setObjectName(QStringLiteral("image-balance-figure"));
  figure->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px;").arg(compact ? 17 : 20));
  figure->setWordWrap(false);
  layout->addWidget(label);
  layout->addStretch(1);
  layout->addWidget(figure);
  return row;
}

QToolButton* imageHistoryButton(std::function<void()> action) {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("image-history-button"));
  button->setFixedSize(32, 32);
  button->setToolTip(QStringLiteral("Liste des fiches"));
  button->setIcon(desktop_ui::svgBodyIcon(QString::fromUtf8(kListSvg), QColor(0x33, 0x41, 0x55), 20));
  button->setAutoRaise(true);
  // The button is also the connection's context, so the stored action goes away with it. An empty
  // action makes the click do nothing.
  QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

}  // namespace sale_page
