/*
 * Builds the product form and keeps it in step with a ProductEditorState, which holds the values.
 * Typed text goes straight into the state's strings without a redraw, while other actions call the
 * state, whose changed signal leads to render(). render() re-reads labels, error, visibility and
 * locks, and rebuilds the unit and similar-product rows from scratch; of the permanent input
 * fields it writes back just the price and the similar-product search. The form closes through
 * stock_window::closeWith, with a value when the state asks for it and with none from Fermer or
 * Annuler.
 */
#include "app/stock/product_editor.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDate>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/app_clock.h"
#include "app/data/store_record.h"
#include "app/stock/stock_window.h"
#include "app/stock/windows_stock_action.h"
#include "app/ui/business_widgets.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using windows_desktop_style::ButtonKind;

// Carries the object name "businessFieldLabel", which the constructor also looks up to find a
// field's own label. That search therefore has to start from one field's holder and not from the
// whole editor.
QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName("businessFieldLabel");
  windows_desktop_style::setTextRole(l, windows_desktop_style::TextRole::Muted);
  return l;
}

// A calendar from 1900 to 2200 on the field's date (today when it does not
// read as one); the chosen day, or none.
QCoro::Task<std::optional<QDate>> pickDate(QPointer<QWidget> context, QString current) {
  // The context may have gone before the coroutine starts; the answer is then the same as for a
  // cancelled choice.
  if (!context) co_return std::nullopt;
  modal_frame::Frame f = modal_frame::frame(context, "productEditorDatePicker", QStringLiteral("Choisir la date"), 320);
  auto* calendar = new QCalendarWidget(f.dialog);
  calendar->setObjectName("productEditorCalendar");
  calendar->setDateRange(QDate(1900, 1, 1), QDate(2200, 1, 1));
  // Only the date part is read: "2024-05-17T08:30:00" is cut to "2024-05-17" and parses, whereas
  // the full text is not a plain date.
  const QDate parsed = QDate::fromString(current.left(10), Qt::ISODate);
  calendar->setSelectedDate(parsed.isValid() ? parsed : app_clock::nowLocal().date());
  f.body->addWidget(calendar);
  QPushButton* no = f.addButton(QStringLiteral("Annuler"));
  QPushButton* yes = f.addButton(QStringLiteral("OK"), true);
  yes->setObjectName("productEditorDateOk");
  QObject::connect(no, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, f.dialog, &QDialog::accept);
  std::optional<QDate> chosen;
  // The day is read while the dialog is being accepted, so nothing after the wait touches the
  // calendar. The reference to `chosen` holds because the local lives in the coroutine's frame
  // until run() is over. Cancelling does not emit accepted, which leaves it empty.
  QObject::connect(f.dialog, &QDialog::accepted, f.dialog, [calendar, &chosen] { chosen = calendar->selectedDate(); });
  co_await ModalFrame::run(f.dialog);
  co_return chosen;
}

}  // namespace

// The order matters: api_ is copied in the initialiser list before the body moves `api` into the
// state, and the state must exist before any field binds to one of its strings. render() comes
// last because it uses the widgets built here.
ProductEditor::ProductEditor(BusinessApi api, std::optional<Json> product, QString currency, bool service,
                             std::shared_ptr<const Json> catalogue, QWidget* parent)
    : QWidget(parent), api_(api) {
  setObjectName("productEditor");
  state_ = new ProductEditorState(std::move(api), std::move(product), std::move(currency), service,
                                  std::move(catalogue), this);
  // A QPointer and not `this`, so that a close requested after the editor is gone does nothing.
  QPointer<ProductEditor> self(this);
  state_->close = [self](Json value) {
    if (self) stock_window::closeWith(self, std::move(value));
  };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  close_ = new QPushButton(QStringLiteral("Fermer"));
  close_->setObjectName("productEditorClose");
  windows_desktop_style::setButtonKind(close_, ButtonKind::Text);
  connect(close_, &QPushButton::clicked, this, [this] { stock_window::closeWith(this, std::nullopt); });
  title_ = business_widgets::businessBar(state_->title(), {close_});
  root->addWidget(title_);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("productEditorScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(20, 12, 20, 12);
  column->setSpacing(6);
  scroll->setWidget(body_);
  root->addWidget(scroll, 1);

  error_ = new QLabel(body_);
  error_->setObjectName("productEditorError");
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  column->addWidget(error_);
  pendingNote_ = new QLabel(QStringLiteral("Demande envoyée. Réessayer conserve les mêmes valeurs."), body_);
  pendingNote_->setObjectName("productEditorPending");
  pendingNote_->setWordWrap(true);
  column->addWidget(pendingNote_);

  ProductEditorState& s = *state_;
  // Wraps a field in a holder of its own so that pair() can place it beside another. It captures
  // by reference, so it must not be kept beyond this constructor.
  auto single = [&](QString* bound, const QString& label, const char* name, bool numeric = false) {
    auto* holder = new QWidget(body_);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    field(holder, l, bound, label, name, numeric);
    return holder;
  };
  QWidget* nameField = single(&s.name, s.nameLabel(), "productEditorName");
  nameLabel_ = nameField->findChild<QLabel*>("businessFieldLabel");
  column->addWidget(pair(nameField, single(&s.code, QStringLiteral("Code produit"), "productEditorCode")));
  baseLine_ = new QLabel(body_);
  baseLine_->setObjectName("productEditorBaseLine");
  column->addWidget(pair(single(&s.category, QStringLiteral("Catégorie"), "productEditorCategory"), baseLine_));
  QWidget* priceField = single(&s.price, s.priceLabel(), "productEditorPrice", true);
  // single() returns the holder, so the edit is found again by the name that field() gave it.
  // render() uses price_ without a null check: the two names must stay the same.
  price_ = priceField->findChild<QLineEdit*>("productEditorPrice");
  column->addWidget(pair(priceField, single(&s.usd, QStringLiteral("Prix dollar US"), "productEditorUsd", true)));

  // The two forms differ here: the service switch exists only for a new product, the images button
  // only for an existing one. Code that touches either must allow for its absence, as render()
  // does for images_.
  if (s.isNew()) {
    serviceSwitch_ = new QCheckBox(QStringLiteral("Service sans suivi de stock"), body_);
    serviceSwitch_->setObjectName("productEditorService");
    // Set before the connection below, so that the initial value does not count as a change by the
    // user.
    serviceSwitch_->setChecked(s.service);
    connect(serviceSwitch_, &QCheckBox::toggled, this, [this](bool on) {
      // The flag is written directly, so changed has to be emitted by hand; render() then hides or
      // shows the stock fields and the unit columns that depend on it.
      state_->service = on;
      state_->changed();
    });
    lockable_.push_back(serviceSwitch_);
    column->addWidget(serviceSwitch_);
  } else {
    images_ = new QPushButton(s.imagesLabel(), body_);
    images_->setObjectName("productEditorImages");
    windows_desktop_style::setButtonKind(images_, ButtonKind::Outlined);
    connect(images_, &QPushButton::clicked, this, &ProductEditor::openImages);
    lockable_.push_back(images_);
    column->addWidget(images_, 0, Qt::AlignLeft);
  }

  auto* more = new QLabel(QStringLiteral("Informations complémentaires"), body_);
  windows_desktop_style::setTextRole(more, windows_desktop_style::TextRole::TitleSmall);
  column->addWidget(more);
  // Limit, location, expiry and alert days share one container, so that render() can hide the four
  // together for a service.
  stockFields_ = new QWidget(body_);
  auto* stockColumn = new QVBoxLayout(stockFields_);
  stockColumn->setContentsMargins(0, 0, 0, 0);
  stockColumn->addWidget(pair(single(&s.limit, QStringLiteral("Limite de stock"), "productEditorLimit", true),
                              single(&s.location, QStringLiteral("Étagère / emplacement"), "productEditorLocation")));
  stockColumn->addWidget(
      pair(dateField(&s.expiration, QStringLiteral("Date d’expiration (AAAA-MM-JJ)"), "productEditorExpiration"),
           single(&s.alertDays, QStringLiteral("Alerte avant expiration (jours)"), "productEditorAlertDays", true)));
  column->addWidget(stockFields_);
  column->addWidget(pair(dateField(&s.addedDate, QStringLiteral("Date d’ajout (AAAA-MM-JJ)"), "productEditorAddedDate"),
                         single(&s.metadata, QStringLiteral("Méta data"), "productEditorMetadata")));
  QWidget* detailsField = single(&s.details, s.detailsLabel(), "productEditorDetails");
  detailsLabel_ = detailsField->findChild<QLabel*>("businessFieldLabel");
  column->addWidget(detailsField);

  auto* codesRow = new QWidget(body_);
  auto* codes = new QGridLayout(codesRow);
  codes->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 5; ++i) {
    auto* holder = new QWidget(codesRow);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    // The main code counts as number 1, so the extra ones start at 2: i = 0 edits codes[0] under
    // "Code produit 2", i = 4 edits codes[4] under "Code produit 6". The field keeps the element's
    // address, so the elements must not move while the form is open.
    QLineEdit* e = field(holder, l, &s.codes[static_cast<std::size_t>(i)], QStringLiteral("Code produit %1").arg(i + 2),
                         "productEditorExtraCode");
    // field() was given one common name; the numbered one replaces it so that each edit can be
    // found separately.
    e->setObjectName(QStringLiteral("productEditorCode%1").arg(i + 2));
    holder->setFixedWidth(155);
    codes->addWidget(holder, 0, i);
  }
  // Column 5 is empty and takes the spare width, which keeps the five fixed-width fields together
  // on the left.
  codes->setColumnStretch(5, 1);
  column->addWidget(codesRow);

  auto* similarHolder = new QWidget(body_);
  auto* similarColumn = new QVBoxLayout(similarHolder);
  similarColumn->setContentsMargins(0, 0, 0, 0);
  // Bound to no string: the text has to pass through setSimilarText, so that the state can react
  // to it instead of merely storing it.
  QLineEdit* search = field(similarHolder, similarColumn, nullptr, QStringLiteral("Rechercher un produit similaire"),
                            "productEditorSimilar");
  search->setPlaceholderText(QStringLiteral("Nom ou code du produit"));
  connect(search, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setSimilarText(t); });
  similar_ = new QVBoxLayout;
  similarColumn->addLayout(similar_);
  column->addWidget(similarHolder);

  // Set once: render() does not refresh this line.
  auto* purchase = new QLabel(s.purchaseLine(), body_);
  purchase->setObjectName("productEditorPurchase");
  auto* marginHolder = new QWidget(body_);
  auto* marginColumn = new QVBoxLayout(marginHolder);
  marginColumn->setContentsMargins(0, 0, 0, 0);
  // Also unbound, as the margin is handed to the state to act on. If the state's price changes,
  // the price field follows at the next render().
  QLineEdit* margin = field(marginHolder, marginColumn, nullptr, QStringLiteral("Marge (%)"), "productEditorMargin", true);
  connect(margin, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setMargin(t); });
  column->addWidget(pair(purchase, marginHolder));

  auto* unitsTitle = new QLabel(QStringLiteral("Unités de vente"), body_);
  windows_desktop_style::setTextRole(unitsTitle, windows_desktop_style::TextRole::TitleSmall);
  column->addWidget(unitsTitle);
  units_ = new QVBoxLayout;
  units_->setSpacing(4);
  column->addLayout(units_);
  auto* addUnit = new QPushButton(QStringLiteral("Ajouter une unité"), body_);
  addUnit->setObjectName("productEditorAddUnit");
  windows_desktop_style::setButtonKind(addUnit, ButtonKind::Outlined);
  connect(addUnit, &QPushButton::clicked, this, [this] { state_->addUnit(); });
  lockable_.push_back(addUnit);
  column->addWidget(addUnit, 0, Qt::AlignLeft);
  column->addStretch(1);

  // Placed in the root layout and not in the scrolled body, so Annuler and the save button stay in
  // view however long the form is.
  auto* bottom = new QFrame(this);
  bottom->setObjectName("productEditorBottom");
  auto* buttons = new QHBoxLayout(bottom);
  buttons->setContentsMargins(20, 8, 20, 12);
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Annuler"), bottom);
  cancel_->setObjectName("productEditorCancel");
  windows_desktop_style::setButtonKind(cancel_, ButtonKind::Text);
  connect(cancel_, &QPushButton::clicked, this, [this] { stock_window::closeWith(this, std::nullopt); });
  save_ = new QPushButton(bottom);
  save_->setObjectName("productEditorSave");
  windows_desktop_style::setButtonKind(save_, ButtonKind::Filled);
  connect(save_, &QPushButton::clicked, this, [this] { state_->save(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  root->addWidget(bottom);

  connect(state_, &ProductEditorState::changed, this, &ProductEditor::render);
  // The first pass is called by hand: until then the save button has no text, and the error and
  // pending notes have not been hidden or shown to match the state.
  render();
}

// Makes an edit and, if `bound` is given, copies each keystroke into that string. The copying is
// one way and emits no changed, so typing does not trigger a redraw; code that later alters the
// string must update the edit itself. `bound` must stay valid as long as the edit, which is why
// callers pass members of the state. The edit also joins lockable_, so this is for permanent
// fields only: a widget deleted earlier would leave a dangling pointer in that list.
QLineEdit* ProductEditor::field(QWidget* owner, QVBoxLayout* into, QString* bound, const QString& label,
                                const char* name, bool numeric) {
  auto* edit = new QLineEdit(owner);
  edit->setObjectName(name);
  if (bound) {
    edit->setText(*bound);
    connect(edit, &QLineEdit::textEdited, this, [bound](const QString& t) { *bound = t; });
  }
  business_widgets::FieldOptions options;
  options.numeric = numeric;
  into->addWidget(business_widgets::businessField(edit, label, options));
  lockable_.push_back(edit);
  return edit;
}

// Both widgets become children of the row and share its width equally.
QWidget* ProductEditor::pair(QWidget* a, QWidget* b) {
  auto* row = new QWidget(body_);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  l->addWidget(a, 1);
  l->addWidget(b, 1);
  return row;
}

// The date stays free text: the button merely offers a calendar as another way to fill it, and
// what is typed is stored unchecked by this function.
QWidget* ProductEditor::dateField(QString* bound, const QString& label, const char* name) {
  auto* holder = new QWidget(body_);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout;
  QLineEdit* edit = field(holder, column, bound, label, name);
  row->addLayout(column, 1);
  auto* pick = new QToolButton(holder);
  pick->setObjectName(QString(name) + "Pick");
  pick->setIcon(shell_icons::icon("calendar_month", palette().color(QPalette::ButtonText)));
  pick->setToolTip(QStringLiteral("Choisir la date"));
  lockable_.push_back(pick);
  QPointer<QLineEdit> held(edit);
  connect(pick, &QToolButton::clicked, this, [this, held, bound]() -> void {
    // The coroutine lambda captures nothing and takes everything as parameters. Captures would
    // live in the lambda object, which is gone once the click handler returns, while the
    // parameters are copied into the coroutine's frame and survive the wait.
    auto run = [](QPointer<ProductEditor> self, QPointer<QLineEdit> target, QString* into) -> QCoro::Task<void> {
      if (!self || !target) co_return;
      const std::optional<QDate> day = co_await pickDate(QPointer<QWidget>(self.data()), target->text());
      // Checked again because the editor may have been closed while the calendar was open. This
      // also protects `into`, which points into the state that the editor owns.
      if (!day || !self || !target) co_return;
      const QString text = day->toString(Qt::ISODate).left(10);
      // setText() does not emit textEdited, so the connection made in field() does not run and the
      // bound string has to be assigned separately.
      target->setText(text);
      *into = text;
    };
    run(QPointer<ProductEditor>(this), held, bound);
  });
  row->addWidget(pick, 0, Qt::AlignVCenter);
  return holder;
}

// Passes the api copy kept in api_, since the constructor moved the other into the state. Nothing
// after the wait uses the editor, so the single check at the start is enough.
void ProductEditor::openImages() {
  auto run = [](QPointer<ProductEditor> self) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await windows_stock_actions::windowsStockAction(self, self->api_, QStringLiteral("images"),
                                                       self->state_->product(), self->state_->currency(),
                                                       std::make_shared<const Json>(Json::array()));
  };
  run(QPointer<ProductEditor>(this));
}

// Runs after every change of the state, so it must give the same result when repeated and must not
// emit changed itself, which would call it again without end.
void ProductEditor::render() {
  ProductEditorState& s = *state_;
  if (auto* t = title_->findChild<QLabel*>("businessBarTitle")) {
    if (auto* elided = qobject_cast<business_widgets::ElidedLabel*>(t))
      elided->setFullText(s.title());
    else
      t->setText(s.title());
  }
  error_->setVisible(s.error.has_value());
  error_->setText(s.error.value_or(QString()));
  pendingNote_->setVisible(s.pending.has_value());
  if (nameLabel_) nameLabel_->setText(s.nameLabel());
  if (detailsLabel_) detailsLabel_->setText(s.detailsLabel());
  baseLine_->setText(s.baseLine());
  stockFields_->setVisible(!s.service);
  if (images_) images_->setText(s.imagesLabel());
  // Written only when it differs, because setText() moves the cursor to the end. While the user
  // types, the bound string already equals the text and the field is left alone.
  if (price_->text() != s.price) price_->setText(s.price);
  // locked() and busy are separate conditions. When the form is locked but not busy, the inputs
  // are frozen while the save button still works, so a request can be retried with the same
  // values.
  for (QWidget* w : lockable_) w->setEnabled(!s.locked());
  close_->setEnabled(!s.busy);
  cancel_->setEnabled(!s.busy);
  save_->setText(s.mainButton());
  save_->setEnabled(!s.busy);
  renderUnits();
  renderSimilar();
}

void ProductEditor::renderUnits() {
  ProductEditorState& s = *state_;
  // Later: the button that asked for this may be among them.
  while (QLayoutItem* item = units_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop and the widget remains a child of the body until then;
      // without hiding it, the old table would stay visible together with the new one.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the layout item to the caller and leaves its widget alone, so the two are
    // released separately.
    delete item;
  }
  const bool product = !s.service;
  // `keys` and `titles` are parallel lists and must grow in the same order, as column i shows
  // keys[i] under titles[i]. A product gets five columns (name, factor, price, usd, limit), a
  // service three (name, price, usd). The default box and the remove button follow them, in
  // columns 5 and 6 or 3 and 4.
  std::vector<const char*> keys = {"name"};
  QStringList titles = {QStringLiteral("Unité")};
  if (product) {
    keys.push_back("factor");
    titles << QStringLiteral("Quantité");
  }
  keys.push_back("price");
  keys.push_back("usd");
  titles << QStringLiteral("Prix") << QStringLiteral("Prix US");
  if (product) {
    keys.push_back("limit");
    titles << QStringLiteral("Limite");
  }
  // One grid for the titles and the rows, so that their columns line up.
  auto* table = new QWidget(body_);
  table->setObjectName("productEditorUnits");
  auto* g = new QGridLayout(table);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(8);
  int col = 0;
  for (const QString& t : titles) {
    g->addWidget(caption(t, table), 0, col);
    g->setColumnStretch(col, col == 0 ? 2 : 1);
    ++col;
  }
  // Row 0 holds the titles.
  int row = 1;
  // shownUnits() gives indexes into s.units, which need not match the row numbers: for indexes 0
  // and 2, grid rows 1 and 2 act on units 0 and 2. The handlers therefore capture the position and
  // not the row.
  for (std::size_t position : s.shownUnits()) {
    int c = 0;
    for (const char* key : keys) {
      auto* cell = new QLineEdit(ProductEditorState::unitText(s.units[position], key), table);
      cell->setObjectName(QString("productEditorUnitCell-") + key);
      // Converted to std::string so that the contents are compared; two const char* would compare
      // addresses. The validator belongs to its cell and is deleted with it.
      if (std::string(key) != "name") cell->setValidator(new QDoubleValidator(cell));
      // The lock is applied at creation because these cells are not in lockable_: they are
      // replaced at each render, and that list keeps its pointers.
      cell->setEnabled(!s.locked());
      // `key` points to a string literal, so it stays valid after `keys` is gone. `position` is
      // right only while the units keep their order, so adding or removing one must be followed by
      // a rebuild of this table.
      connect(cell, &QLineEdit::textEdited, this,
              [this, position, key](const QString& t) { state_->setUnitValue(position, key, t); });
      g->addWidget(cell, row, c++);
    }
    auto* isDefault = new QCheckBox(QStringLiteral("Défaut"), table);
    isDefault->setObjectName("productEditorUnitDefault");
    isDefault->setChecked(store_record::isTrue(s.units[position], "default"));
    isDefault->setEnabled(!s.locked());
    // Listens to clicked and not toggled, so that only the user's click reaches the state, not a
    // value set by code.
    connect(isDefault, &QCheckBox::clicked, this, [this, position](bool on) { state_->setDefault(position, on); });
    g->addWidget(isDefault, row, c++);
    auto* remove = new QPushButton(QStringLiteral("Supprimer cette unité"), table);
    remove->setObjectName("productEditorUnitRemove");
    windows_desktop_style::setButtonKind(remove, ButtonKind::Text);
    remove->setEnabled(!s.locked());
    connect(remove, &QPushButton::clicked, this, [this, position] { state_->removeUnit(position); });
    g->addWidget(remove, row, c);
    ++row;
  }
  units_->addWidget(table);
}

// Rebuilds the rows in the same way as renderUnits(): the button that led here may sit in one of
// them, so they are hidden now and deleted later.
void ProductEditor::renderSimilar() {
  ProductEditorState& s = *state_;
  // The search field is not kept as a member, so it is found by name. Setting its text emits no
  // textEdited and so does not call setSimilarText() again; comparing first leaves the cursor in
  // place while the user types.
  if (auto* search = findChild<QLineEdit*>("productEditorSimilar"))
    if (search->text() != s.similarText) search->setText(s.similarText);
  while (QLayoutItem* item = similar_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const Json& p : s.similar()) {
    auto* row = new QWidget(body_);
    row->setObjectName("productEditorSimilarRow");
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QString::fromStdString(catalog_cache::textOf(store_record::member(p, "name"))) + "  ·  " +
                                 QString::fromStdString(business_api::amount(store_record::member(p, "price"))) + " " +
                                 s.currency(),
                             row);
    l->addWidget(label, 1);
    auto* copy = new QPushButton(QStringLiteral("Copier les unités"), row);
    copy->setObjectName("productEditorCopyUnits");
    windows_desktop_style::setButtonKind(copy, ButtonKind::Text);
    copy->setEnabled(!s.locked());
    // The product is captured by value: the button outlives this loop, and the reference `p` would
    // not.
    connect(copy, &QPushButton::clicked, this, [this, p] { state_->copyUnits(p); });
    l->addWidget(copy);
    similar_->addWidget(row);
  }
}
