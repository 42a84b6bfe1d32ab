/*
 * Builds the sale page's sheets for choosing a unit, giving an article rebate and editing notes,
 * and connects two of the page's dialog hooks. Each sheet follows one pattern: a builder creates
 * the widgets, their signals close or dismiss the sheet, and the coroutine passes on the optional
 * result. Nothing here changes a basket: callers apply what comes back. Builders capture their
 * inputs by value, but hold the sheet by reference because closing must act on the live one.
 */
#include "app/sale/sale_dialogs.h"

#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/sale_rules.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/widget_screen_host.h"

namespace sale_page {

namespace {
QLabel* bold(const QString& text, int px) { return widget_screen_host::sheetTitle(text, px); }
}  // namespace

// `current` is the id of the unit in use, or null for no mark, whereas the result is the whole
// unit object. The arguments are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<std::optional<Json>> unitSheet(QWidget* context, Json product, std::string currency, double rate,
                                           QString label, QString title, Json current) {
  const Json units = product.value("units", Json::array());
  // The builder is made before the await: g++ 12 mishandles a lambda
  // temporary inside a co_await expression.
  std::function<QWidget*(desktop_ui::ActionSheet<Json>&)> builder = [=](desktop_ui::ActionSheet<Json>& sheet) {
    auto* content = new QWidget;
    content->setObjectName("unitSheet");
    auto* col = new QVBoxLayout(content);
    col->addWidget(bold(title, 18));
    int row = 0;
    // A `units` value that is not an array, null for instance, gives a sheet with the title and no
    // rows.
    for (const Json& unit : units.is_array() ? units : Json::array()) {
      // A throwaway line carrying only the unit, so the amount shown comes from the same price()
      // that basket lines use.
      BasketLine one;
      one.unit = unit;
      // A unit without a factor counts as one base unit.
      const double factor = business_api::number(unit.value("factor", Json(1)));
      const QString text = QString::fromStdString(catalog_cache::textOf(unit.value("name", Json()))) + "\n" +
                           QString::fromStdString(wholeOrShortest(factor)) + " unité(s) de base";
      const QString mark = !current.is_null() && unit.value("id", Json()) == current ? QStringLiteral("✓ ") : QString();
      auto* button = new QPushButton(mark + text + "    " + amountText(one.price(currency, rate)) + " " + label);
      button->setObjectName(QString("unitRow%1").arg(row++));
      button->setStyleSheet("text-align: left; padding: 8px;");
      // `unit` is copied because the loop's reference is gone by the time of the click.
      QObject::connect(button, &QPushButton::clicked, button, [&sheet, unit]() { sheet.close(unit); });
      col->addWidget(button);
    }
    return content;
  };
  co_return co_await desktop_ui::desktopActionSheet<Json>(context, builder);
}

// Percent and amount are two views of one rebate held in a shared ArticleRebateEntry. Typing in
// either field updates the entry, which then supplies the text of the other field and the lines
// below. The result is the entry's value, not text read back from a field.
QCoro::Task<std::optional<double>> windowsArticleRebate(QWidget* context, BasketLine line, std::string currency,
                                                        QString label, double rate, double maxPercent) {
  // The rebate is on the whole line, not on one piece: 3 pieces at 2000 give a gross of 6000.
  const double gross = line.quantity * line.price(currency, rate);
  // Shared ownership, since the signal handlers below each keep a copy and must all see the same
  // typed state.
  auto entry = std::make_shared<ArticleRebateEntry>(gross, line.rebate(currency, rate), maxPercent);
  const QString name = QString::fromStdString(catalog_cache::textOf(line.product.value("name", Json())));
  std::function<QWidget*(desktop_ui::ActionSheet<double>&)> builder = [=](desktop_ui::ActionSheet<double>& sheet) {
    auto* content = new QWidget;
    content->setObjectName("articleRebate");
    auto* col = new QVBoxLayout(content);
    col->addWidget(new QLabel("REMISE SUR ARTICLE"));
    col->addWidget(bold(name, 15));
    col->addWidget(new QLabel("Montant avant remise : " + amountText(gross) + " " + label));
    auto* fields = new QHBoxLayout;
    auto* percent = new QLineEdit(entry->percentField());
    percent->setObjectName("rebatePercent");
    percent->setPlaceholderText("Rabais (%)");
    auto* amount = new QLineEdit(entry->amountField());
    amount->setObjectName("rebateAmount");
    amount->setPlaceholderText("Rabais (" + label + ")");
    fields->addWidget(new QLabel("Rabais (%)"));
    fields->addWidget(percent);
    fields->addWidget(new QLabel("Rabais (" + label + ")"));
    fields->addWidget(amount);
    col->addLayout(fields);
    auto* computed = new QLabel;
    computed->setObjectName("rebateComputed");
    auto* after = new QLabel;
    after->setObjectName("rebateAfter");
    auto* message = new QLabel;
    message->setObjectName("rebateMessage");
    col->addWidget(computed);
    col->addWidget(after);
    col->addWidget(message);
    auto* actions = new QHBoxLayout;
    auto* cancel = new QPushButton("Annuler");
    auto* apply = new QPushButton("Appliquer");
    apply->setObjectName("rebateApply");
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(apply);
    col->addLayout(actions);
    // Leaves both input fields alone, so either handler can call it without disturbing the text
    // being typed.
    auto redraw = [=]() {
      const bool valid = entry->valid();
      computed->setText("Remise calculée : " + entry->computed(label));
      after->setText("Total après remise : " + entry->after(label));
      message->setText(entry->message());
      message->setStyleSheet(valid ? "color: #6b7280;" : "color: #d32f2f;");
      apply->setEnabled(valid);
    };
    redraw();
    // textEdited fires for the user's typing but not for setText. With textChanged, filling the
    // other field would trigger its handler, which would write back into the field being typed in.
    QObject::connect(percent, &QLineEdit::textEdited, content, [=](const QString& t) {
      entry->typePercent(t);
      amount->setText(entry->amountField());
      redraw();
    });
    QObject::connect(amount, &QLineEdit::textEdited, content, [=](const QString& t) {
      entry->typeAmount(t);
      percent->setText(entry->percentField());
      redraw();
    });
    // Enter in a field arrives here without passing through the button, so disabling the button is
    // not enough. The check also guards the dereference of value().
    auto applyNow = [&sheet, entry]() {
      if (entry->valid()) sheet.close(*entry->value());
    };
    QObject::connect(apply, &QPushButton::clicked, content, applyNow);
    QObject::connect(percent, &QLineEdit::returnPressed, content, applyNow);
    QObject::connect(amount, &QLineEdit::returnPressed, content, applyNow);
    QObject::connect(cancel, &QPushButton::clicked, content, [&sheet]() { sheet.dismiss(); });
    // Focus waits for the next turn of the event loop, because the content is not yet in the sheet
    // while the builder runs. With `percent` as context, the call is dropped if the field is
    // destroyed first.
    QTimer::singleShot(0, percent, [percent]() { percent->setFocus(); });
    return content;
  };
  // Its own "Annuler" closes it: no "Fermer" beside it.
  co_return co_await desktop_ui::desktopActionSheet<double>(context, builder, desktop_ui::SheetClose::ContentOnly);
}

// The pair holds the receipt note first and the cashier note second. Cleared notes still come back
// as a pair of empty strings, which keeps erasing them distinct from cancelling.
QCoro::Task<std::optional<std::pair<QString, QString>>> notesDialog(QWidget* context, QString receiptNote,
                                                                    QString cashierNote) {
  using Notes = std::pair<QString, QString>;
  std::function<QWidget*(desktop_ui::ActionSheet<Notes>&)> builder = [=](desktop_ui::ActionSheet<Notes>& sheet) {
    auto* content = new QWidget;
    content->setObjectName("notesDialog");
    auto* col = new QVBoxLayout(content);
    col->addWidget(bold("Commentaires de la fiche", 16));
    // Captures `col` by reference, so it may only be called while the builder runs; the handler
    // inside it captures just the edit pointer.
    auto field = [&](const QString& caption, const QString& text, const char* name) {
      col->addWidget(new QLabel(caption));
      auto* edit = new QPlainTextEdit(text);
      edit->setObjectName(name);
      // Room for three lines of text, plus 12 pixels.
      edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
      // QPlainTextEdit has no maximum length of its own, so longer text is cut here. setPlainText
      // emits textChanged again, but the second pass stops at the test: 2005 characters become
      // 2000, and 2000 is not above the limit.
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit]() {
        if (edit->toPlainText().size() > 2000) edit->setPlainText(edit->toPlainText().left(2000));
      });
      col->addWidget(edit);
      return edit;
    };
    QPlainTextEdit* receipt = field("Note sur la fiche", receiptNote, "receiptNote");
    QPlainTextEdit* cashier = field("Note interne du caissier", cashierNote, "cashierNote");
    auto* actions = new QHBoxLayout;
    auto* cancel = new QPushButton("Annuler");
    auto* keep = new QPushButton("Conserver");
    keep->setObjectName("notesKeep");
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(keep);
    col->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, content, [&sheet]() { sheet.dismiss(); });
    // Both notes are read at the moment of the click, so the latest edits are included.
    QObject::connect(keep, &QPushButton::clicked, content,
                     [&sheet, receipt, cashier]() { sheet.close({receipt->toPlainText(), cashier->toPlainText()}); });
    return content;
  };
  // Its own "Annuler" closes it: no "Fermer" beside it.
  co_return co_await desktop_ui::desktopActionSheet<Notes>(context, builder, desktop_ui::SheetClose::ContentOnly);
}

// Not a coroutine itself: it hands the caller the task of the host's own question.
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString text, QString cancel, QString confirm) {
  ScreenQuestion question{title, text, cancel, confirm};
  return WidgetScreenHost(context).confirm(std::move(question));
}

void installPageDialogs(QWidget* page, SaleDialogs& d) {
  // The hooks stored in `d` can be called after the page is destroyed. The guarded pointer then
  // reads null, and they complete with an empty result instead of opening anything on a dead
  // parent.
  QPointer<QWidget> self(page);
  // The product's name serves as the sheet title, and no current unit is passed on.
  d.unitSheet = [self](Json product, std::string currency, double rate, QString label) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    const QString name = QString::fromStdString(catalog_cache::textOf(product.value("name", Json())));
    co_return co_await unitSheet(self, product, currency, rate, label, name);
  };
  // Checkout gets the same guard, so a caller must treat an empty result as nothing completed.
  d.checkoutPage = [self](CheckoutArgs a) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await openCheckoutPage(self, a);
  };
}

}  // namespace sale_page
