/*
 * Builds a modal form for one money movement and turns it into a flat JSON object. The constructor
 * creates the fields that the safe form or the payment mode needs and leaves the other field
 * pointers null; submit() reads those as 0 or an empty text, so the result has the same keys in
 * both forms. open() shows the dialog, waits for it to close and hands back what submit() stored
 * in result_ before accepting.
 */
#include "app/finance/financial_transaction_dialog.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/data/business_api.h"
#include "app/data/json_fields.h"
#include "app/data/payment_lists.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

using json_fields::member;

namespace {

// Limit in pixels before the 48 that widthFor() takes off, so the dialog asks for 852 at most.
constexpr int kWidest = 900;

// A null gives an empty text and a string comes without its quotes; another value keeps its JSON
// form, so the number 12 reads "12".
QString textOf(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The amount of a field: "," read as "."; an empty field is refused too.
std::optional<double> amountOf(const QString& typed) {
  QString written = typed.trimmed();
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  if (written.isEmpty() || !ok || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// Takes 48 off twice, then clamps: a window 700 wide gives 604, one of 1000 gives 904 and so 852,
// and one of 300 gives 204 and so 320. Without a context the result is 852.
int widthFor(const QWidget* context) {
  const QWidget* window = context ? context->window() : nullptr;
  const int room = window ? window->width() - 48 : kWidest;
  return std::clamp(room - 48, 320, kWidest - 48);
}

}  // namespace

// The safe form forces the payment mode to 0 whatever the caller passed, and submit() writes that
// 0 into the result.
FinancialTransactionDialog::FinancialTransactionDialog(QWidget* context, QString currency, QString title,
                                                       bool safeForm, Json registers, Json initial, int paymentMode)
    : ModalFrame(context, title, widthFor(context)), safeForm_(safeForm), paymentMode_(safeForm ? 0 : paymentMode) {
  setObjectName("financialTransactionDialog");
  titleLabel()->hide();

  auto* head = new QHBoxLayout;
  auto* heading = new QLabel(title);
  heading->setObjectName("transactionTitle");
  heading->setWordWrap(true);
  heading->setStyleSheet("font-weight:700;font-size:16px;");
  head->addWidget(heading, 1);
  auto* close = new QPushButton;
  close->setObjectName("transactionClose");
  close->setToolTip(QStringLiteral("Fermer"));
  close->setIcon(shell_icons::icon("close", palette().color(QPalette::WindowText)));
  windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Icon);
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  head->addWidget(close);
  body()->addLayout(head);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("transactionScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  scroll->setWidget(content);

  auto prefill = [&](const char* key) {
    const Json& value = initial.is_object() ? member(initial, key) : Json();
    return QString::fromStdString(business_api::amount(value));
  };
  base_ = new QLineEdit(prefill("base"));
  base_->setObjectName("transactionBase");
  usd_ = new QLineEdit(prefill("usd"));
  usd_->setObjectName("transactionUsd");
  for (QLineEdit* edit : {base_, usd_}) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* amounts = new QHBoxLayout;
  amounts->setSpacing(12);
  amounts->addWidget(input(QStringLiteral("Montant ") + currency, base_), 1);
  amounts->addWidget(input(QStringLiteral("Montant USD"), usd_), 1);
  column->addLayout(amounts);

  if (safeForm_) {
    operation_ = new QComboBox;
    operation_->setObjectName("transactionOperation");
    column->addWidget(choice(QStringLiteral("Type de transaction"), operation_,
                             {QStringLiteral("Dépôt"), QStringLiteral("Retrait")}));
    note_ = new QLineEdit;
    note_->setObjectName("transactionNote");
    column->addWidget(input(QStringLiteral("Notes"), note_));
    register_ = new QComboBox;
    register_->setObjectName("transactionRegister");
    // The list is filled here and not by choice(), whose item data would be positions: submit()
    // needs the register's id, with 0 for no register.
    QStringList names = {QStringLiteral("Aucune caisse")};
    column->addWidget(choice(QStringLiteral("Caisse concernée"), register_, {}));
    register_->addItem(names.front(), 0);
    if (registers.is_array()) {
      for (const Json& entry : registers) {
        // The finite test comes before the cast, as converting NaN or infinity to an integer is
        // undefined. 12.7 becomes 12; an id that is not finite becomes 0, the value of "Aucune
        // caisse".
        const double id = business_api::number(member(entry, "id"));
        register_->addItem(textOf(member(entry, "name")),
                           QVariant::fromValue<qlonglong>(std::isfinite(id) ? static_cast<qlonglong>(std::trunc(id)) : 0));
      }
    }
  } else {
    // Modes 0 and 6 add nothing to the amounts. Mode 1 shows bank, insurer and reference, mode 2
    // card and reference, mode 3 the reference, modes 4 and 5 bank and reference.
    if (showsBank(paymentMode_)) {
      bank_ = new QComboBox;
      bank_->setObjectName("transactionBank");
      column->addWidget(choice(QStringLiteral("Banque"), bank_, payment_lists::bankLabels()));
    }
    if (showsInsurance(paymentMode_)) {
      insurance_ = new QComboBox;
      insurance_->setObjectName("transactionInsurance");
      column->addWidget(choice(QStringLiteral("Assurance"), insurance_, payment_lists::insurerLabels()));
    }
    if (showsCard(paymentMode_)) {
      card_ = new QComboBox;
      card_->setObjectName("transactionCard");
      column->addWidget(choice(QStringLiteral("Carte"), card_, payment_lists::cardLabels()));
    }
    if (showsReference(paymentMode_)) {
      reference_ = new QLineEdit;
      reference_->setObjectName("transactionReference");
      column->addWidget(input(QStringLiteral("Référence du règlement"), reference_));
    }
  }

  error_ = new QLabel;
  error_->setObjectName("transactionError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  error_->hide();
  column->addWidget(error_);
  column->addStretch(1);
  body()->addWidget(scroll, 1);

  auto* save = new QPushButton(QStringLiteral("Enregistrer"));
  save->setObjectName("transactionSave");
  save->setIcon(shell_icons::drawnIcon(QStringLiteral(R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)"),
                                       WindowsThemeController::instance().theme().scheme.onPrimary, 18));
  windows_desktop_style::setButtonKind(save, windows_desktop_style::ButtonKind::Filled);
  connect(save, &QPushButton::clicked, this, [this] { submit(); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(save);
  body()->addLayout(row);

  // At most 86 % of the window's height; the fields scroll inside.
  const QWidget* window = context ? context->window() : nullptr;
  const int tallest = window ? window->height() * 86 / 100 : 600;
  content->adjustSize();
  // The 150 leaves room for what stands outside the scroll area, such as the heading and the
  // button row. A content 300 high wants 450, which fits the 688 allowed by a window 800 high.
  const int wanted = content->sizeHint().height() + 150;
  setFixedHeight(std::max(200, std::min(tallest, wanted)));
}

QWidget* FinancialTransactionDialog::input(const QString& label, QLineEdit* edit) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(label);
  column->addWidget(caption);
  edit->setMinimumHeight(40);
  column->addWidget(edit);
  return box;
}

QWidget* FinancialTransactionDialog::choice(const QString& label, QComboBox* box, const QStringList& options) {
  for (int i = 0; i < options.size(); ++i) box->addItem(options[i], i);
  box->setMinimumHeight(40);
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(new QLabel(label));
  column->addWidget(box);
  return holder;
}

// isVisible() is false as long as the dialog itself is not shown, so a text already set counts
// too.
QString FinancialTransactionDialog::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

// Both fields must hold a number, so the currency not used needs a 0 and not an empty field. The
// sum mixes two currencies and serves just to tell that one of them is above zero: 0 and "25,5"
// pass, 0 and 0 do not.
std::optional<Json> FinancialTransactionDialog::submit() {
  const std::optional<double> base = amountOf(base_->text());
  const std::optional<double> usd = amountOf(usd_->text());
  QString problem;
  if (!base || !usd)
    problem = QStringLiteral("Montant incorrect.");
  else if (!(*base + *usd > 0))
    problem = QStringLiteral("Saisissez un montant.");
  if (!problem.isEmpty()) {
    error_->setText(problem);
    error_->show();
    return std::nullopt;
  }
  // A field that was not created counts as position 0, the same value as the first choice of a
  // list; payment_mode tells which fields were shown.
  auto position = [](const QComboBox* box) { return box ? box->currentIndex() : 0; };
  const qlonglong registerId = register_ ? register_->currentData().toLongLong() : 0;
  Json r = Json::object();
  r["operation"] = safeForm_ ? (position(operation_) == 1 ? "withdraw" : "deposit") : "pay";
  r["base"] = *base;
  r["usd"] = *usd;
  r["note"] = note_ ? note_->text().toStdString() : std::string();
  r["cash_transfer"] = registerId > 0;
  r["cash_register_id"] = static_cast<std::int64_t>(registerId);
  r["payment_mode"] = paymentMode_;
  r["bank"] = position(bank_);
  r["insurance"] = position(insurance_);
  r["card"] = position(card_);
  r["payment_reference"] = reference_ ? reference_->text().toStdString() : std::string();
  // result_ has to be set before accept(), which emits accepted at once: the handler in open()
  // copies it from there.
  result_ = r;
  accept();
  return r;
}

QCoro::Task<std::optional<Json>> FinancialTransactionDialog::open(QWidget* context, QString currency, QString title,
                                                                  bool safeForm, Json registers, Json initial,
                                                                  int paymentMode) {
  QPointer<FinancialTransactionDialog> dialog = new FinancialTransactionDialog(
      context, std::move(currency), std::move(title), safeForm, std::move(registers), std::move(initial), paymentMode);
  // The holder is shared with the handler and stays empty unless the dialog is accepted. It is
  // read after the wait in place of the dialog, which need not exist any more by then.
  auto result = std::make_shared<std::optional<Json>>();
  connect(dialog.data(), &QDialog::accepted, dialog.data(), [d = dialog.data(), result] { *result = d->result(); });
  co_await ModalFrame::run(dialog.data());
  co_return *result;
}
