/*
 * Shows a saved sale as a panel: a header with client, session and date, then the sale's lines,
 * totals and payment. The panel is built once in the constructor from the receipt's JSON;
 * afterwards only the date changes, through a dialog that saves it with the API. The accepted date
 * is written back into the kept receipt and the two places that show it, then announced by
 * createdAtChanged(). Printing hands that same receipt to the preview, so it carries the new date.
 * Missing or null fields fall back to a default text or a dash.
 */
#include "app/printing/windows_sale_receipt.h"

#include <array>
#include <cmath>

#include <QCalendarWidget>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/quantity_sum.h"
#include "app/printing/print_texts.h"
#include "app/printing/ticket_fonts.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using print_texts::textOf;

namespace windows_sale_receipt {

// Groups the whole part by threes with commas and copies the sign and decimals as they are. For
// "-1234567.50" the point is at 8; after the first digit 6 digits remain, after the fourth 3, so
// commas go there and the result is "-1,234,567.50".
QString moneyText(const Json& value) {
  const QString text = QString::fromStdString(business_api::amount(value));
  const int sign = text.startsWith('-') ? 1 : 0;
  int point = text.indexOf('.');
  // Without a decimal point the whole part runs to the end of the text.
  if (point < 0) point = text.size();
  QString out = text.left(sign);
  for (int i = sign; i < point; ++i) {
    out.append(text[i]);
    // Digits still to come before the point. The test for more than 0 avoids a comma right before
    // the decimals.
    const int left = point - i - 1;
    if (left > 0 && left % 3 == 0) out.append(',');
  }
  out.append(text.mid(point));
  return out;
}

// Accepts a date and time separated by a blank or by a T, with or without fractions of a second.
// Text that cannot be read gives an invalid value, which both dateText and the date dialog test
// for.
QDateTime parseDateTime(const QString& text) {
  QString iso = text.trimmed();
  const int blank = iso.indexOf(' ');
  // Position 10 is just after a date written as yyyy-MM-dd; a blank anywhere else is left alone
  // and does not pass for a separator.
  if (blank == 10) iso[blank] = 'T';
  QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(iso, Qt::ISODate);
  return parsed;
}

// Writes the date in French words, with hour and minute padded to two digits: 9:05 becomes "09h
// :05". Months count from 1 and the array from 0, so month 3 reads entry 2, "mars".
QString dateText(const QString& createdAt) {
  static const std::array<const char*, 12> months{"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                                  "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  const QDateTime when = parseDateTime(createdAt);
  // Unreadable text is shown as it came, so the user still sees what was stored.
  if (!when.isValid()) return createdAt;
  return QStringLiteral("%1 %2 %3 à %4h :%5")
      .arg(when.date().day())
      .arg(QString::fromUtf8(months[when.date().month() - 1]))
      .arg(when.date().year())
      .arg(when.time().hour(), 2, 10, QChar('0'))
      .arg(when.time().minute(), 2, 10, QChar('0'));
}

}  // namespace windows_sale_receipt

using namespace windows_sale_receipt;

namespace {

// A null field is treated like a missing one and gives the fallback; an empty string is a value
// and is shown as such.
QString fieldText(const Json& receipt, const char* key, const QString& fallback = QString()) {
  if (!receipt.contains(key) || receipt[key].is_null()) return fallback;
  return QString::fromStdString(textOf(receipt[key]));
}

// Zero counts as present. That is how the tables tell a discount of 0, shown as a number, from an
// unknown one, shown as a dash.
bool present(const Json& map, const char* key) { return map.is_object() && map.contains(key) && !map[key].is_null(); }

// Two decimals, no grouping.
QString numberText(const Json& value) { return QString::fromStdString(business_api::amount(Json(business_api::number(value)))); }

// Plain text matters here: names come from the data, and a name containing markup would otherwise
// be rendered as rich text. Callers may pass no parent, since table() adopts the labels it is
// given.
QLabel* cell(const QString& text, Qt::Alignment align, QWidget* parent, int weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(align | Qt::AlignVCenter);
  label->setObjectName("receiptCell");
  if (weight != QFont::Normal) {
    QFont font = label->font();
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
  }
  return label;
}

// A table of labels: the header on a dark band, columns sized by their
// relative widths (tenths).
// The first `leftColumns` columns hold texts (left), the others numbers (right).
QWidget* table(const QStringList& headings, const std::vector<int>& widths, int leftColumns,
               const std::vector<QList<QLabel*>>& rows, QWidget* parent, const char* name) {
  // `widths` needs an entry for each heading, as it is read by the heading's index. With no rows
  // the header band still shows.
  auto* box = new QFrame(parent);
  box->setObjectName(name);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  auto* band = new QFrame(box);
  band->setObjectName("receiptTableHead");
  band->setStyleSheet(QStringLiteral("QFrame#receiptTableHead{background:#263238;border-radius:4px;}"));
  // One frame across the whole header row, placed in the same cells as the headings. It is added
  // before them, so they are stacked above it.
  grid->addWidget(band, 0, 0, 1, headings.size());
  for (int c = 0; c < headings.size(); ++c) {
    auto* head = cell(headings[c], c < leftColumns ? Qt::AlignLeft : Qt::AlignRight, box, QFont::DemiBold);
    head->setObjectName("receiptHeading");
    head->setStyleSheet(QStringLiteral("color:white;padding:8px 8px;background:transparent;"));
    grid->addWidget(head, 0, c);
    grid->setColumnStretch(c, widths[c]);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows[r].size(); ++c) {
      QLabel* label = rows[r][c];
      // The cells arrive without a parent; from here on the table owns them and deletes them with
      // itself.
      label->setParent(box);
      label->setStyleSheet(QStringLiteral("padding:6px 8px;"));
      grid->addWidget(label, static_cast<int>(r) + 1, c);
    }
  }
  return box;
}

// Sideways scrolling instead of shrinking below `minimum`.
QScrollArea* sideways(QWidget* content, int minimum, QWidget* parent) {
  // The height is taken once from the content's size hint, so the content must be complete when it
  // is passed in. The extra 16 pixels leave room for the horizontal scroll bar: a hint of 120
  // gives an area 136 high.
  content->setMinimumWidth(minimum);
  auto* area = new QScrollArea(parent);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidget(content);
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  area->setFixedHeight(content->sizeHint().height() + 16);
  return area;
}

// A label that shrinks its font to fit its width.
class FitLabel : public QLabel {
 public:
  FitLabel(const QString& text, int size, QWidget* parent) : QLabel(text, parent), size_(size) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Lets the layout make the label narrower than its text; otherwise the text's own width would
    // be the minimum and the font would have no reason to shrink.
    setMinimumWidth(10);
    refit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }

 private:
  // Starts from the full size at each call, so the text grows back when the label widens. It goes
  // down one pixel at a time until the text fits with 4 pixels to spare, and stops at 8: in a
  // label 104 wide, a text measuring 130 shrinks until it takes 100 or less.
  void refit() {
    QFont f = font();
    int size = size_;
    f.setPixelSize(size);
    while (size > 8 && QFontMetrics(f).horizontalAdvance(text()) > width() - 4) f.setPixelSize(--size);
    setFont(f);
  }
  int size_;
};

}  // namespace

// A receipt that is no object is replaced by an empty one, so header() and body() can look up keys
// without testing for it. Without an API the panel is for reading and printing only.
WindowsSaleReceipt::WindowsSaleReceipt(std::optional<BusinessApi> api, Json receipt, QWidget* parent)
    : QWidget(parent), api_(std::move(api)), receipt_(receipt.is_object() ? std::move(receipt) : Json::object()) {
  setObjectName("windowsSaleReceipt");
  QFont base;
  base.setFamilies(ticket_fonts::sansFamilies());
  base.setStyleHint(QFont::SansSerif);
  base.setPixelSize(13);
  setFont(base);
  // The application's style sheet names its own family: the panel's wins here.
  setStyleSheet(QStringLiteral("QLabel, QToolButton { font-family: \"Arial\", \"Liberation Sans\"; }"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, desktop_ui::desktopSurface(this));
  setPalette(pal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header sits outside the scrolling body and stays in view. On a panel narrower than 900
  // pixels it scrolls sideways on its own.
  column->addWidget(sideways(header(), 900, this));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("receiptBody");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body());
  column->addWidget(scroll, 1);
}

// Returns the bar without a parent; sideways() hands it to its scroll area. dateButton_ is kept as
// a member because changeDate() rewrites its text later.
QWidget* WindowsSaleReceipt::header() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  // The only text in the bar that is shortened when space runs out; it also takes the spare width.
  auto* client = new business_widgets::ElidedLabel(fieldText(receipt_, "client_name", QStringLiteral("Client comptoir")), bar);
  client->setObjectName("receiptClient");
  QFont bold = client->font();
  bold.setBold(true);
  client->setFont(bold);
  row->addWidget(client, 1);
  auto* pill = new QLabel(QStringLiteral("Fiche #") + fieldText(receipt_, "session"), bar);
  pill->setTextFormat(Qt::PlainText);
  pill->setObjectName("receiptSession");
  pill->setStyleSheet(QStringLiteral("QLabel#receiptSession{background:#263238;color:white;border-radius:10px;"
                                     "padding:3px 10px;font-weight:600;}"));
  row->addWidget(pill);
  auto* agent = new QLabel(QStringLiteral("AG : ") + fieldText(receipt_, "cashier"), bar);
  agent->setTextFormat(Qt::PlainText);
  agent->setObjectName("receiptAgent");
  row->addWidget(agent);
  const QColor ink = shell_palette::onSurface(this);
  dateButton_ = new QToolButton(bar);
  dateButton_->setObjectName("receiptDate");
  dateButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  dateButton_->setIcon(print_texts::calendarIcon(ink, 18));
  dateButton_->setText(dateText(fieldText(receipt_, "created_at")));
  // The date can be changed only through the API, and not on a receipt still marked offline, which
  // body() labels as waiting for synchronisation.
  dateButton_->setEnabled(api_.has_value() && receipt_.value("offline", Json(false)) != true);
  connect(dateButton_, &QToolButton::clicked, this, [this] { changeDate(); });
  row->addWidget(dateButton_);
  auto* print = new QToolButton(bar);
  print->setObjectName("receiptPrint");
  print->setIcon(print_texts::printIcon(ink, 20));
  print->setToolTip(QStringLiteral("Imprimer"));
  connect(print, &QToolButton::clicked, this, &WindowsSaleReceipt::openPreview);
  row->addWidget(print);
  return bar;
}

// Builds the scrolling part from top to bottom: the offline notice, the sale's lines, the totals,
// the balance, the payment and a synchronisation error. It also sets paymentDate_ when there is a
// payment to show.
QWidget* WindowsSaleReceipt::body() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 12);
  column->setSpacing(10);
  if (receipt_.value("offline", Json(false)) == true) {
    auto* notice = new QLabel(QStringLiteral("En attente de synchronisation"), box);
    notice->setObjectName("receiptOffline");
    notice->setStyleSheet(QStringLiteral("color:#B26A00;font-weight:600;"));
    column->addWidget(notice);
  }

  // A missing or malformed list is read as empty, so the table shows its headings alone and the
  // article count is 0.
  const Json lines = receipt_.contains("lines") && receipt_["lines"].is_array() ? receipt_["lines"] : Json::array();
  std::vector<QList<QLabel*>> rows;
  double articles = 0;
  for (const Json& line : lines) {
    const Json quantity = line.value("quantity", Json());
    articles += business_api::number(quantity);
    const double n = business_api::number(quantity);
    // Whole quantities go through the common quantity format, while fractions keep the text they
    // were stored with, so 1.125 is not shortened.
    const QString quantityText = n == std::round(n) ? QString::fromStdString(business_api::quantity(Json(n)))
                                                    : QString::fromStdString(textOf(quantity));
    auto optionalNumber = [&](const char* key) {
      return present(line, key) ? numberText(line[key]) : QStringLiteral("—");
    };
    rows.push_back({cell(fieldText(line, "name"), Qt::AlignLeft, nullptr), cell(fieldText(line, "unit"), Qt::AlignLeft, nullptr),
                    cell(quantityText, Qt::AlignRight, nullptr), cell(numberText(line.value("price", Json())), Qt::AlignRight, nullptr),
                    cell(numberText(line.value("total", Json())), Qt::AlignRight, nullptr, QFont::DemiBold),
                    cell(optionalNumber("discount_percent"), Qt::AlignRight, nullptr),
                    cell(optionalNumber("discount"), Qt::AlignRight, nullptr)});
  }
  // The first two columns hold words and are left-aligned, the other five are figures. The cells
  // must be listed in the order of these headings, because table() matches them by position alone.
  QWidget* linesTable = table({"Service", "Mesure", "Qt", "Prix", "Total", "Rabais (%)", "Rabais"}, {30, 12, 7, 12, 12, 10, 10}, 2,
                              rows, nullptr, "receiptLines");
  column->addWidget(sideways(linesTable, 620, box));

  const QString currency = fieldText(receipt_, "currency_label");
  // Puts the receipt's currency label before the grouped amount. A missing amount is passed on as
  // null.
  auto money = [&](const char* key) { return currency + " " + moneyText(receipt_.value(key, Json())); };
  auto* totals = new QWidget(box);
  totals->setObjectName("receiptTotals");
  auto* totalsRow = new QHBoxLayout(totals);
  totalsRow->setContentsMargins(0, 0, 0, 0);
  totalsRow->setSpacing(8);
  // Adding fractions in binary leaves traces, such as 0.1 + 0.2 giving slightly more than 0.3, so
  // the sum is rounded before it is shown.
  const QString count = QString::fromStdString(business_api::quantity(Json(quantity_sum::rounded(articles))));
  const std::array<std::pair<const char*, QString>, 5> blocks{{{"ARTICLES", count},
                                                               {"SOUS-TOTAL", money("subtotal")},
                                                               {"RABAIS", money("discount")},
                                                               {"À PAYER", money("total")},
                                                               {"PAYÉ", money("paid")}}};
  for (const auto& [caption, value] : blocks) {
    // The amount due is the one block with a filled background and larger figures; the others only
    // have an outline.
    const bool due = QString::fromUtf8(caption) == QStringLiteral("À PAYER");
    auto* block = new QFrame(totals);
    block->setObjectName(due ? "receiptDue" : "receiptBlock");
    block->setStyleSheet(due ? QStringLiteral("QFrame#receiptDue{background:#0B5CAD;border-radius:6px;}")
                             : QStringLiteral("QFrame#receiptBlock{border:1px solid #C5CCD3;border-radius:6px;}"));
    auto* inner = new QVBoxLayout(block);
    inner->setContentsMargins(8, 6, 8, 6);
    auto* small = new QLabel(QString::fromUtf8(caption), block);
    small->setAlignment(Qt::AlignCenter);
    small->setStyleSheet(due ? "color:white;font-size:11px;border:none;" : "font-size:11px;border:none;");
    // Large amounts must fit in a fifth of the panel's width, so the figure shrinks with its block
    // instead of being cut off.
    auto* big = new FitLabel(value, due ? 20 : 15, block);
    big->setObjectName(QStringLiteral("receiptTotal-") + QString::fromUtf8(caption));
    big->setStyleSheet(due ? "color:white;font-weight:800;border:none;" : "font-weight:600;border:none;");
    inner->addWidget(small);
    inner->addWidget(big);
    totalsRow->addWidget(block, 1);
  }
  column->addWidget(totals);
  auto* balance = new QHBoxLayout;
  balance->addWidget(new QLabel(QStringLiteral("Balance"), box), 1);
  auto* debt = new QLabel(money("debt"), box);
  debt->setObjectName("receiptBalance");
  QFont boldFont = debt->font();
  boldFont.setBold(true);
  debt->setFont(boldFont);
  balance->addWidget(debt);
  column->addLayout(balance);

  auto* heading = new QLabel(QStringLiteral("▣  Versements"), box);
  heading->setFont(boldFont);
  column->addWidget(heading);
  std::vector<QList<QLabel*>> payments;
  // There is a payment row only when something was paid. Otherwise the table keeps just its
  // headings and paymentDate_ stays unset, which changeDate() allows for.
  if (business_api::number(receipt_.value("paid", Json())) > 0) {
    auto optionalMoney = [&](const char* key) {
      return present(receipt_, key) ? moneyText(receipt_[key]) : QStringLiteral("—");
    };
    QString total = QStringLiteral("—");
    // The total in the base currency needs all three figures; if one is missing a dash is shown,
    // not a partial sum. For example 500 in base and 10 US at a rate of 130 give 500 + 10 × 130 =
    // 1800.
    if (present(receipt_, "paid_base") && present(receipt_, "paid_usd") && present(receipt_, "rate")) {
      total = moneyText(Json(business_api::number(receipt_["paid_base"]) +
                             business_api::number(receipt_["paid_usd"]) * business_api::number(receipt_["rate"])));
    }
    // Shows the stored date text as it is, unlike the header's button, which spells it out. The
    // label is remembered so that a new date can be put into it.
    paymentDate_ = cell(fieldText(receipt_, "created_at"), Qt::AlignLeft, nullptr);
    payments.push_back({cell(fieldText(receipt_, "payment_label", QStringLiteral("Mode non renseigné")), Qt::AlignLeft, nullptr),
                        paymentDate_, cell(total, Qt::AlignRight, nullptr), cell(optionalMoney("paid_base"), Qt::AlignRight, nullptr),
                        cell(optionalMoney("paid_usd"), Qt::AlignRight, nullptr), cell(optionalMoney("rate"), Qt::AlignRight, nullptr),
                        cell(fieldText(receipt_, "cashier"), Qt::AlignRight, nullptr)});
  }
  column->addWidget(table({"Mode paiement", "Date", "Vers Tot GDES", "Vers GDES", "Vers US", "Taux", "Caissier"},
                          {11, 16, 10, 10, 10, 10, 10}, 2, payments, box, "receiptPayments"));
  if (present(receipt_, "sync_error")) {
    auto* failure = new QLabel(fieldText(receipt_, "sync_error"), box);
    failure->setTextFormat(Qt::PlainText);
    failure->setObjectName("receiptSyncError");
    failure->setWordWrap(true);
    failure->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
    column->addWidget(failure);
  }
  column->addStretch(1);
  return box;
}

// Runs the date dialog and applies the date it returns. A cancelled dialog leaves the receipt as
// it was.
QCoro::Task<void> WindowsSaleReceipt::changeDate() {
  if (!api_) co_return;
  auto guard = receiverGuard(this);
  std::optional<QString> saved = co_await ReceiptDateDialog::ask(this, *api_, receipt_);
  if (!guard || !saved) co_return;
  // The kept receipt is updated along with the labels; otherwise the print preview, which receives
  // this receipt, would still carry the old date.
  guard->receipt_["created_at"] = saved->toStdString();
  guard->dateButton_->setText(dateText(*saved));
  // Unset when the receipt has no payment row.
  if (guard->paymentDate_) guard->paymentDate_->setText(*saved);
  emit guard->createdAtChanged(*saved);
}

// Passes the receipt as it stands now, including a date changed since the panel was opened.
void WindowsSaleReceipt::openPreview() { windows_receipt_printer::openPreview(this, receipt_); }

// ----- Date dialog ----------------------------------------------------------

ReceiptDateDialog::ReceiptDateDialog(QWidget* context, BusinessApi api, Json receipt)
    : ModalFrame(context, QStringLiteral("Date et heure de la fiche"), 440), api_(std::move(api)), receipt_(std::move(receipt)) {
  setObjectName("receiptDateDialog");
  // A missing date arrives here as null; text that cannot be parsed leads to the current time
  // below.
  date_ = parseDateTime(QString::fromStdString(textOf(receipt_.value("created_at", Json()))));
  if (date_.isValid()) {
    // The edited value is a wall-clock time: keep it as written.
    date_ = QDateTime(date_.date(), date_.time());
  } else {
    date_ = app_clock::nowLocal();
    // Drops the milliseconds, so the starting value is as fine as the seconds that
    // createdAtParameter() writes.
    date_.setTime(QTime(date_.time().hour(), date_.time().minute(), date_.time().second()));
  }
  const QColor ink = shell_palette::onSurface(this);
  auto* pickers = new QHBoxLayout;
  day_ = new QPushButton(this);
  day_->setObjectName("receiptDateDay");
  day_->setIcon(print_texts::calendarIcon(ink));
  time_ = new QPushButton(this);
  time_->setObjectName("receiptDateTime");
  time_->setIcon(print_texts::clockIcon(ink));
  pickers->addWidget(day_, 1);
  pickers->addWidget(time_, 1);
  body()->addLayout(pickers);
  errorLabel_ = new QLabel(this);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setObjectName("receiptDateError");
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  body()->addWidget(errorLabel_);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
  cancel_->setObjectName("receiptDateCancel");
  windows_desktop_style::setButtonKind(cancel_, windows_desktop_style::ButtonKind::Text);
  save_ = new QPushButton(this);
  save_->setObjectName("receiptDateSave");
  save_->setIcon(print_texts::saveIcon(Qt::white));
  windows_desktop_style::setButtonKind(save_, windows_desktop_style::ButtonKind::Filled);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  body()->addLayout(actions);
  connect(day_, &QPushButton::clicked, this, [this] { pickDay(); });
  connect(time_, &QPushButton::clicked, this, [this] { pickTime(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // The day, time and save buttons were created without text; this first call fills them in and
  // hides the empty error.
  render();
}

// Opens the dialog and waits for its end. A date comes back only after a successful save;
// cancelling, or a dialog destroyed during the wait, gives nothing.
QCoro::Task<std::optional<QString>> ReceiptDateDialog::ask(QWidget* context, BusinessApi api, Json receipt) {
  auto* dialog = new ReceiptDateDialog(context, std::move(api), std::move(receipt));
  // Held weakly because the dialog can be destroyed together with its context while this waits;
  // its result may be read only if it still exists.
  QPointer<ReceiptDateDialog> held(dialog);
  const int result = co_await ModalFrame::run(dialog);
  if (result != QDialog::Accepted || !held) co_return std::nullopt;
  co_return held->result();
}

// The wall-clock time with a blank between date and time and no zone; parseDateTime() reads this
// form back.
QString ReceiptDateDialog::createdAtParameter() const { return date_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Replaces the day and keeps the hour and minute. Seconds go to zero, so 14:07:35 becomes
// 14:07:00; a date saved without any choice keeps its seconds.
void ReceiptDateDialog::chooseDay(const QDate& day) {
  if (!day.isValid()) return;
  date_ = QDateTime(day, QTime(date_.time().hour(), date_.time().minute(), 0));
  render();
}

// The counterpart of chooseDay: the day stays, the time is replaced to the minute.
void ReceiptDateDialog::chooseTime(const QTime& time) {
  if (!time.isValid()) return;
  date_ = QDateTime(date_.date(), QTime(time.hour(), time.minute(), 0));
  render();
}

// Sends the session and the chosen time, then closes the dialog on a reply. After a failure it
// stays open with the date still chosen and the error shown, so the user can try again.
QCoro::Task<void> ReceiptDateDialog::save() {
  // A second click during the call is ignored. render() also disables the buttons, but this holds
  // for calls from elsewhere too.
  if (saving_) co_return;
  saving_ = true;
  error_.reset();
  render();
  auto guard = receiverGuard(this);
  Json params = Json::object();
  params["session"] = receipt_.value("session", Json());
  params["created_at"] = createdAtParameter().toStdString();
  // A local copy lives in the coroutine, so the call does not depend on a dialog that may be
  // destroyed while it waits.
  BusinessApi api = api_;
  try {
    Json reply = co_await api.call("sale_date_save", params);
    if (!guard) co_return;
    saving_ = false;
    // The date handed back is the one in the server's reply, not the one typed here. A reply
    // without it leaves result_ empty, and the dialog then closes as if cancelled.
    if (reply.is_object() && reply.contains("created_at") && !reply["created_at"].is_null())
      result_ = QString::fromStdString(textOf(reply["created_at"]));
    done(result_ ? QDialog::Accepted : QDialog::Rejected);
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    saving_ = false;
    error_ = QString::fromStdString(failure.what());
    render();
  }
}

// Asks for the day in a small dialog over this one; nothing changes unless it is accepted.
QCoro::Task<void> ReceiptDateDialog::pickDay() {
  auto* picker = new ModalFrame(this, QStringLiteral("Date de la fiche"), 320);
  picker->setObjectName("receiptDayPicker");
  auto* calendar = new QCalendarWidget(picker);
  calendar->setDateRange(QDate(1900, 1, 1), QDate(2200, 1, 1));
  calendar->setSelectedDate(date_.date());
  picker->body()->addWidget(calendar);
  picker->addChoice(QStringLiteral("Annuler"), QStringLiteral("OK"));
  // A double click or Enter on a day accepts it directly, without going through OK.
  connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
  QPointer<QCalendarWidget> held(calendar);
  auto guard = receiverGuard(this);
  const int result = co_await ModalFrame::run(picker);
  // Both dialogs may be gone after the wait, so each is checked before use. A choice that arrives
  // while a save is running is dropped, as the date sent must stay the date shown.
  if (!guard || !held || result != QDialog::Accepted || guard->saving_) co_return;
  guard->chooseDay(held->selectedDate());
}

// Works like pickDay, with hours and minutes only; chooseTime() then sets the seconds to zero.
QCoro::Task<void> ReceiptDateDialog::pickTime() {
  auto* picker = new ModalFrame(this, QStringLiteral("Heure de la fiche"), 240);
  picker->setObjectName("receiptTimePicker");
  auto* edit = new QTimeEdit(date_.time(), picker);
  edit->setDisplayFormat(QStringLiteral("HH:mm"));
  picker->body()->addWidget(edit);
  picker->addChoice(QStringLiteral("Annuler"), QStringLiteral("OK"));
  QPointer<QTimeEdit> held(edit);
  auto guard = receiverGuard(this);
  const int result = co_await ModalFrame::run(picker);
  if (!guard || !held || result != QDialog::Accepted || guard->saving_) co_return;
  guard->chooseTime(held->time());
}

// Sets the texts and states from date_, saving_ and error_, so the methods above change those
// fields first and then call this. During a save the pickers and both action buttons are disabled.
void ReceiptDateDialog::render() {
  day_->setText(QStringLiteral("%1/%2/%3").arg(date_.date().day()).arg(date_.date().month()).arg(date_.date().year()));
  time_->setText(QLocale(QLocale::French).toString(date_.time(), QLocale::ShortFormat));
  day_->setEnabled(!saving_);
  time_->setEnabled(!saving_);
  cancel_->setEnabled(!saving_);
  save_->setEnabled(!saving_);
  save_->setText(saving_ ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
  errorLabel_->setVisible(error_.has_value());
  errorLabel_->setText(error_.value_or(QString()));
}
