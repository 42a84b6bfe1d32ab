/*
 * Shows a finished sale from its receipt JSON in two forms: ReceiptPage, a scrolling page with a
 * print button, and ImagePaidReceipt, a compact panel with a history button and foldable payments.
 * Both lay out everything in their constructors and are not refreshed later, so a changed receipt
 * needs a new widget. Small helpers read fields by name and format them, and the figures are shown
 * as the receipt gives them, without being added up again. Only ReceiptPage keeps the receipt, for
 * printing.
 */
#include "app/sale/checkout/receipt_page.h"
#include "app/sale/image/sale_page_image_helpers.h"

#include <cmath>

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/printing/receipt_printer.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_pages.h"
#include "app/ui/business_widgets.h"
#include "app/ui/plain_text.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

QString text(const Json& receipt, const char* key) {
  return QString::fromStdString(catalog_cache::textOf(store_record::member(receipt, key)));
}
double number(const Json& receipt, const char* key) { return business_api::number(store_record::member(receipt, key)); }
QString amount(double value) { return QString::fromStdString(business_api::amount(value)); }

// Plain text is forced because names and addresses come from data: Qt would otherwise guess the
// format and could render angle brackets as markup. The object name, when given, is what a style
// sheet can select on.
QLabel* label(const QString& content, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(content, parent);
  l->setTextFormat(Qt::PlainText);
  if (name) l->setObjectName(name);
  l->setWordWrap(true);
  return l;
}

QFrame* rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

}  // namespace

namespace sale_page {

// The image layout's rules, for Qt texts.
QString imageCurrency(const std::optional<QString>& currency) {
  // The argument is a std::string optional, so this reaches the other overload and not itself. An
  // absent currency stays absent instead of becoming an empty text, so the rule can tell the two
  // apart.
  return QString::fromStdString(
      imageCurrency(currency ? std::optional<std::string>(currency->toStdString()) : std::nullopt));
}

// Returns a row without a parent; the layout it is added to takes it over. A debt is passed as a
// negative value, as the foot of ImagePaidReceipt does.
QWidget* imageBalance(const QString& currency, double value, bool compact) {
  const BalanceText text = imageBalanceText(currency.toStdString(), value);
  auto* row = new QWidget;
  row->setObjectName("imageBalance");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* caption = new QLabel(text.label, row);
  caption->setObjectName("imageBalanceLabel");
  auto* figure = new QLabel(text.figure, row);
  figure->setObjectName("imageBalanceAmount");
  // The selector names the label set just above, so renaming one means renaming both.
  figure->setStyleSheet(QStringLiteral("QLabel#imageBalanceAmount { font-weight: 700; font-size: %1px; }")
                            .arg(compact ? 17 : 20));
  layout->addWidget(caption);
  layout->addWidget(figure);
  return row;
}

// Drops needless decimals: 3.0 shows as 3. A fractional text such as "2.50" is shown as written, a
// fractional number through shortestText.
QString receiptQuantity(const Json& value) {
  const double n = business_api::number(value);
  // Finiteness is tested first, as infinity equals its own rounding; the bound keeps the cast
  // within long long, whose largest value is about 9.22e18.
  if (std::isfinite(n) && n == std::round(n) && std::fabs(n) < 9.2e18)
    return QString::number(static_cast<long long>(n));
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(business_api::shortestText(n));
}

// Tries the form with seconds first, which is what localReceipt writes, then minutes, then ISO.
// The first two must match the whole text, so one without seconds falls through to the second. A
// time of 14:07:09 is shown as 14:07, and a text that none of them reads is returned unchanged.
QString paidReceiptDate(const Json& createdAt) {
  const QString written = QString::fromStdString(catalog_cache::textOf(createdAt));
  QDateTime when = QDateTime::fromString(written, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!when.isValid()) when = QDateTime::fromString(written, QStringLiteral("yyyy-MM-dd HH:mm"));
  if (!when.isValid()) when = QDateTime::fromString(written, Qt::ISODate);
  if (!when.isValid()) return written;
  return when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

}  // namespace sale_page

ReceiptPage::ReceiptPage(Json receipt, QWidget* parent) : QWidget(parent), receipt_(std::move(receipt)) {
  setObjectName("receiptPage");
  setProperty("page", true);
  // Refers to the member, because the parameter has been moved from by now.
  const Json& r = receipt_;
  const QString currency = text(r, "currency_label");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* printButton = new QToolButton;
  printButton->setObjectName("receiptPagePrint");
  printButton->setToolTip(QStringLiteral("Imprimer"));
  printButton->setIcon(sale_icons::icon("printer", Qt::white, 20));
  printButton->setAutoRaise(true);
  connect(printButton, &QToolButton::clicked, this, &ReceiptPage::print);
  outer->addWidget(business_widgets::businessBar(QStringLiteral("Fiche #") + text(r, "session"), {printButton}));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);
  auto* body = new QWidget(scroll);
  body->setMaximumWidth(560);
  auto* center = new QWidget(scroll);
  auto* centerRow = new QHBoxLayout(center);
  centerRow->addStretch(1);
  // The body takes ten of twelve shares of the width until its 560 pixel limit; beyond that the
  // two equal stretches share the rest and keep it centred. At 600 pixels it gets about 500, at
  // 1200 it stays at 560.
  centerRow->addWidget(body, 10);
  centerRow->addStretch(1);
  scroll->setWidget(center);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 20, 16, 24);
  column->setSpacing(6);

  // The offline mark comes from the quote, which localReceipt copies whole into the receipt.
  auto* done = label(QString(), body, "receiptPageState");
  // Recorded on this PC while offline: it waits for the synchronisation.
  done->setText(QStringLiteral("✔  ") + (store_record::isTrue(r, "offline")
                                              ? QStringLiteral("Vente enregistrée sur cet ordinateur · À synchroniser")
                                              : QStringLiteral("Vente enregistrée")));
  done->setAlignment(Qt::AlignCenter);
  done->setStyleSheet(QStringLiteral("QLabel#receiptPageState { font-size: 20px; font-weight: 700; }"));
  column->addWidget(done);

  const Json& logo = store_record::member(r, "receipt_logo");
  if (logo.is_string() && !logo.get<std::string>().empty()) {
    // With this option one bad character gives an empty array instead of partly decoded bytes, so
    // a damaged logo fails the test below and the page is built without it.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(logo.get<std::string>()),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    QPixmap picture;
    if (!bytes.isEmpty() && picture.loadFromData(bytes)) {
      auto* image = new QLabel(body);
      image->setObjectName("receiptPageLogo");
      // The width follows in proportion: a 200 by 100 picture becomes 144 by 72.
      image->setPixmap(picture.scaledToHeight(72, Qt::SmoothTransformation));
      image->setAlignment(Qt::AlignCenter);
      column->addWidget(image);
    }
  }
  auto* company = label(text(r, "company_name"), body, "receiptPageCompany");
  company->setAlignment(Qt::AlignCenter);
  company->setStyleSheet(QStringLiteral("QLabel#receiptPageCompany { font-weight: 700; }"));
  column->addWidget(company);
  for (const char* key : {"company_address", "company_phone", "company_email"}) {
    const QString line = text(r, key);
    // An empty label would still take up a line and its spacing.
    if (line.isEmpty()) continue;
    auto* l = label(line, body);
    l->setAlignment(Qt::AlignCenter);
    windows_desktop_style::setTextRole(l, windows_desktop_style::TextRole::Muted);
    column->addWidget(l);
  }
  column->addWidget(rule(body));
  column->addWidget(label(QStringLiteral("Client : ") + text(r, "client_name"), body, "receiptPageClient"));
  // Shown as stored; the compact panel is the one that reformats it with paidReceiptDate.
  auto* date = label(text(r, "created_at"), body, "receiptPageDate");
  windows_desktop_style::setTextRole(date, windows_desktop_style::TextRole::Muted);
  column->addWidget(date);
  column->addWidget(rule(body));

  const Json& lines = store_record::member(r, "lines");
  if (lines.is_array()) {
    for (const Json& line : lines) {
      auto* row = new QWidget(body);
      row->setObjectName("receiptPageLine");
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 4, 0, 4);
      auto* left = new QVBoxLayout;
      left->setSpacing(2);
      left->addWidget(label(text(line, "name"), row, "receiptPageLineName"));
      auto* detail = label(sale_page::receiptQuantity(store_record::member(line, "quantity")) + QStringLiteral(" × ") +
                               text(line, "unit") + QStringLiteral(" · ") + amount(number(line, "price")) +
                               QStringLiteral(" ") + currency,
                           row, "receiptPageLineDetail");
      windows_desktop_style::setTextRole(detail, windows_desktop_style::TextRole::Muted);
      left->addWidget(detail);
      h->addLayout(left, 1);
      // Has no currency of its own, as the detail beside it names it, and no wrapping, so the
      // figure stays on one line.
      auto* total = new QLabel(amount(number(line, "total")), row);
      total->setObjectName("receiptPageLineTotal");
      h->addWidget(total, 0, Qt::AlignRight | Qt::AlignTop);
      column->addWidget(row);
    }
  }
  column->addWidget(rule(body));
  // These figures come straight from the receipt. For 1200 handed over on a total of 1000,
  // localReceipt leaves Payé 1000, Monnaie 200 and Balance 0, so Payé does not include the change
  // given back.
  column->addWidget(business_widgets::totalRow(QStringLiteral("Sous-total"), number(r, "subtotal"), currency));
  column->addWidget(business_widgets::totalRow(QStringLiteral("Rabais"), number(r, "discount"), currency));
  column->addWidget(business_widgets::totalRow(QStringLiteral("Total"), number(r, "total"), currency, true));
  column->addWidget(business_widgets::totalRow(QStringLiteral("Payé"), number(r, "paid"), currency));
  column->addWidget(business_widgets::totalRow(QStringLiteral("Monnaie"), number(r, "change"), currency));
  column->addWidget(business_widgets::totalRow(QStringLiteral("Balance"), number(r, "debt"), currency));
  // The type is tested before contains; the line is left out when the receipt has no such entry,
  // instead of showing a caption with nothing after it.
  if (r.is_object() && r.contains("payment_label"))
    column->addWidget(label(QStringLiteral("Règlement : ") + text(r, "payment_label"), body, "receiptPagePayment"));
  auto* thanks = label(QStringLiteral("Merci de nous avoir choisi !"), body, "receiptPageThanks");
  thanks->setAlignment(Qt::AlignCenter);
  column->addSpacing(10);
  column->addWidget(thanks);
  const QString cashier = text(r, "cashier");
  if (!cashier.isEmpty()) {
    auto* c = label(QStringLiteral("Caissier(e) : ") + cashier, body, "receiptPageCashier");
    c->setAlignment(Qt::AlignCenter);
    column->addWidget(c);
  }
  // Takes up spare height, so a short receipt stays at the top of the page.
  column->addStretch(1);
}

void ReceiptPage::print() {
  // The receipt was kept for this; each press opens a new printer page with it.
  sale_pages::pushAndWait(this, new ReceiptPrinterPage(receipt_));
}

// Built from top to bottom: heading, column titles, scrolling lines, folded payments and total.
// The receipt is not stored, so whatever outlives the constructor must not refer to it.
ImagePaidReceipt::ImagePaidReceipt(Json receipt, std::function<void()> onHistory, QWidget* parent) : QWidget(parent) {
  setObjectName("imagePaidReceipt");
  const Json& r = receipt;
  const Json& label_ = store_record::member(r, "currency_label");
  // Null becomes nothing, while an empty label is passed on as a text, which keeps the two cases
  // distinct for imageCurrency.
  const QString currency =
      sale_page::imageCurrency(label_.is_null() ? std::nullopt : std::optional<QString>(text(r, "currency_label")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  auto* head = new QHBoxLayout;
  // The trailing underscore keeps the helper number() visible, which is called further down.
  auto* number_ = new QLabel(QStringLiteral("Fiche #") + text(r, "session"), this);
  number_->setObjectName("paidReceiptNumber");
  number_->setStyleSheet(QStringLiteral("QLabel#paidReceiptNumber { font-weight: 700; }"));
  head->addWidget(number_);
  head->addWidget(sale_page::imageHistoryButton(std::move(onHistory)));
  // Only a null name gets the counter label; an empty one stays empty.
  const QString clientName = store_record::member(r, "client_name").is_null() ? QStringLiteral("Client comptoir")
                                                                              : text(r, "client_name");
  auto* client = new business_widgets::ElidedLabel(clientName, this);
  client->setObjectName("paidReceiptClient");
  head->addWidget(client, 1);
  auto* date = new QLabel(sale_page::paidReceiptDate(store_record::member(r, "created_at")), this);
  date->setObjectName("paidReceiptDate");
  date->setToolTip(plain_text::toolTip(text(r, "cashier")));
  head->addWidget(date);
  column->addLayout(head);

  auto heads = new QHBoxLayout;
  // Width 0 marks the column that stretches. The cells below repeat 58, 85 and 100, so a change
  // here has to be made there too for the figures to stay under their titles.
  const std::pair<const char*, int> columns[] = {{"Article", 0}, {"Qté", 58}, {"Prix", 85}, {"Total", 100}};
  for (const auto& [name, width] : columns) {
    auto* h = new QLabel(QString::fromUtf8(name), this);
    windows_desktop_style::setTextRole(h, windows_desktop_style::TextRole::Muted);
    if (width > 0) {
      h->setFixedWidth(width);
      h->setAlignment(Qt::AlignRight);
    }
    heads->addWidget(h, width > 0 ? 0 : 1);
  }
  column->addLayout(heads);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* rows = new QWidget(scroll);
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  const Json& lines = store_record::member(r, "lines");
  if (lines.is_array()) {
    for (const Json& line : lines) {
      auto* row = new QHBoxLayout;
      auto* name = new QVBoxLayout;
      name->addWidget(label(text(line, "name"), rows));
      if (!text(line, "unit").isEmpty()) {
        auto* unit = label(text(line, "unit"), rows);
        windows_desktop_style::setTextRole(unit, windows_desktop_style::TextRole::Muted);
        name->addWidget(unit);
      }
      row->addLayout(name, 1);
      auto cell = [&](const QString& value, int width) {
        auto* c = new QLabel(value, rows);
        c->setTextFormat(Qt::PlainText);
        c->setFixedWidth(width);
        c->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return c;
      };
      row->addWidget(cell(QString::fromStdString(business_api::quantity(store_record::member(line, "quantity"))), 58));
      row->addWidget(cell(amount(number(line, "price")), 85));
      QString total = amount(number(line, "total"));
      // The discount goes on a second line of the same cell, under the total. It is only displayed
      // here and not subtracted from that total.
      if (number(line, "discount") > 0)
        total += QStringLiteral("\n− ") + amount(number(line, "discount")) + QStringLiteral(" ") + currency;
      row->addWidget(cell(total, 100));
      rowColumn->addLayout(row);
    }
  }
  // Keeps the rows together at the top when they do not fill the panel.
  rowColumn->addStretch(1);
  scroll->setWidget(rows);
  // The rows sit on the panel's own surface (setWidget fills them with the window's).
  scroll->viewport()->setAutoFillBackground(false);
  rows->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  // The payments, folded at first.
  auto* toggle = new QToolButton(this);
  toggle->setObjectName("paidReceiptPaymentsToggle");
  toggle->setText(QStringLiteral("Versements"));
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  auto* payments = new QWidget(this);
  payments->setObjectName("paidReceiptPayments");
  auto* pay = new QVBoxLayout(payments);
  pay->setContentsMargins(0, 0, 0, 0);
  auto payRow = [&](const QString& caption, double value) {
    auto* row = new QHBoxLayout;
    row->addWidget(label(caption, payments), 1);
    row->addWidget(new QLabel(amount(value) + QStringLiteral(" ") + currency, payments));
    pay->addLayout(row);
  };
  const Json& paymentLabel = store_record::member(r, "payment_label");
  // This row is present even when nothing was paid; change and debt get one only above zero.
  payRow(paymentLabel.is_null() ? QStringLiteral("Paiement enregistré") : text(r, "payment_label"), number(r, "paid"));
  if (number(r, "change") > 0) payRow(QStringLiteral("Monnaie"), number(r, "change"));
  if (number(r, "debt") > 0) payRow(QStringLiteral("Solde dû · à régler dans Dettes"), number(r, "debt"));
  // Matches the unchecked toggle with its right arrow; from here on the handler below keeps both
  // in step.
  payments->hide();
  // payments is the context object, so the connection ends with it. The pointers are captured by
  // value, as the local variables are gone by the time of a click.
  connect(toggle, &QToolButton::toggled, payments, [toggle, payments](bool open) {
    payments->setVisible(open);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  column->addWidget(toggle);
  column->addWidget(payments);

  auto* foot = new QHBoxLayout;
  auto* cost = new QLabel(QStringLiteral("Coût total ") + currency + QStringLiteral(" ") + amount(number(r, "total")),
                          this);
  cost->setObjectName("paidReceiptTotal");
  cost->setStyleSheet(QStringLiteral("QLabel#paidReceiptTotal { font-size: 20px; font-weight: 700; }"));
  foot->addWidget(cost, 1);
  const double debt = number(r, "debt");
  // Debt wins over change and turns negative: a debt of 300 gives -300; with none, a change of 200
  // gives 200 and an exact payment 0.
  foot->addWidget(sale_page::imageBalance(currency, debt > 0 ? -debt : number(r, "change"), true));
  column->addLayout(foot);
}
