/*
 * Builds the receipts window and passes what the user does to a state object, which holds the
 * data. The handlers call the state, its changed signal runs render(), and render() copies the
 * state back into the widgets. The first showEvent starts the loading, after the constructor has
 * connected that signal and drawn once. The matches and the line fields are rebuilt only when a
 * stored key changes, so typing is not disturbed by redraws. The window is closed through the
 * finish callback set here, and a close from outside is turned into a request to the state.
 */
#include "app/stock/windows_stock_receipts.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/stock/stock_window.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/widget_screen_host.h"

namespace {

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Returns a copy, and a null Json both for a missing key and for a value that is not an object, so
// callers can read a field without checking the map first.
Json member(const Json& map, const char* key) {
  if (!map.is_object()) return Json();
  auto found = map.find(key);
  return found == map.end() ? Json() : *found;
}

// The first text of an amount field: "0" without a value, a number as its
// decimal text.
QString amountText(const Json& line, const char* key) {
  const Json value = member(line, key);
  if (value.is_null()) return QStringLiteral("0");
  // An integer is written by dump() and never passes through a double, so 12 reads "12" and a very
  // large value keeps all its digits.
  if (value.is_number_integer()) return QString::fromStdString(value.dump());
  if (value.is_number()) return QString::fromStdString(business_api::shortestText(value.get<double>()));
  return textOf(value);
}

QLabel* fieldLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet("font-size: 12px; font-weight: 600;");
  return label;
}

// The layout makes the new box the parent of the field, so a caller places only the returned box
// in its own layout. This also holds for the date box, which is itself a field with a button.
QWidget* labelled(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(fieldLabel(label));
  column->addWidget(field);
  return box;
}

}  // namespace

StockReceipts::StockReceipts(BusinessApi api, std::optional<Json> product, QString currency, Json catalogue,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName("stockReceipts");
  // The state is a child of this widget and is destroyed with it. The api is copied here, not
  // moved, because the host on the next line needs it too.
  state_ = new StockReceiptsState(api, std::move(product), std::move(currency), std::move(catalogue), this);
  state_->host = std::make_shared<WidgetScreenHost>(this, api);
  // The callbacks stored in the state hold a QPointer, which becomes null when the widget is
  // destroyed. A late call then finds no widget instead of a dangling pointer.
  QPointer<StockReceipts> self(this);
  state_->pickDate = [self](QDate shown, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    // Without the widget there is nothing to show the calendar over, so the answer is "no date".
    // The inner lambda captures nothing, so its coroutine does not depend on the temporary lambda
    // object after the return.
    if (!self) return []() -> QCoro::Task<std::optional<QDate>> { co_return std::nullopt; }();
    return desktop_ui::pickDay(self, QStringLiteral("stockReceiptDate"), QStringLiteral("stockReceiptCalendar"),
                               shown, first, last);
  };
  state_->finish = [self](std::optional<Json> result) {
    if (!self) return;
    // Set before the close is scheduled: eventFilter() would otherwise take the resulting close
    // event for one from outside, ignore it and send the state a back request.
    self->closing_ = true;
    // After the screen has been drawn again.
    QTimer::singleShot(0, self, [self, result] {
      if (self) stock_window::closeWith(self, result);
    });
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Header.
  auto* header = new QWidget;
  header->setObjectName("stockReceiptsHeader");
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 12, 12, 12);
  auto* icon = new QLabel;
  icon->setPixmap(desktop_ui::icon(desktop_ui::Icon::Inventory, QColor("#0f6cbd"), 24).pixmap(24, 24));
  headerRow->addWidget(icon);
  auto* heading = new QLabel(QStringLiteral("Réceptions de stock"));
  heading->setObjectName("stockReceiptsTitle");
  heading->setStyleSheet("font-size: 18px; font-weight: 700;");
  headerRow->addWidget(heading, 1);
  closeIcon_ = new QToolButton;
  closeIcon_->setObjectName("stockReceiptsCloseIcon");
  closeIcon_->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, QColor("#374151"), 20));
  closeIcon_->setToolTip(QStringLiteral("Fermer"));
  closeIcon_->setAutoRaise(true);
  connect(closeIcon_, &QToolButton::clicked, this, [this] { state_->close(); });
  headerRow->addWidget(closeIcon_);
  outer->addWidget(header);

  progress_ = new QProgressBar;
  progress_->setObjectName("stockReceiptsProgress");
  // A range of 0 to 0 makes Qt show a moving busy bar without a percentage; render() only shows or
  // hides it.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  outer->addWidget(progress_);

  message_ = new QLabel;
  message_->setObjectName("stockReceiptsMessage");
  message_->setWordWrap(true);
  message_->setStyleSheet("color: #b3261e; background: #fdecec; padding: 10px 20px;");
  outer->addWidget(message_);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(16, 12, 16, 8);
  middle->setSpacing(16);

  // Left pane.
  auto* left = new QWidget;
  left->setObjectName("stockReceiptsListPane");
  left->setFixedWidth(225);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->setSpacing(8);
  newReceipt_ = new QPushButton(QStringLiteral("Nouvelle réception"));
  newReceipt_->setObjectName("stockReceiptsNew");
  connect(newReceipt_, &QPushButton::clicked, this, [this] { state_->open(std::nullopt); });
  leftColumn->addWidget(newReceipt_);
  auto* searchRow = new QHBoxLayout;
  listSearch_ = new QLineEdit;
  listSearch_->setObjectName("stockReceiptsSearch");
  listSearch_->setPlaceholderText(QStringLiteral("N° ou fournisseur"));
  // textEdited fires for typing but not for setText(), so render() can write the field without
  // calling back into the state. Typing only stores the text; the list is asked for again on
  // return or with the button.
  connect(listSearch_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->listSearch = text; });
  connect(listSearch_, &QLineEdit::returnPressed, this, [this] { state_->refreshList(false); });
  searchRow->addWidget(listSearch_, 1);
  searchButton_ = new QToolButton;
  searchButton_->setObjectName("stockReceiptsSearchButton");
  searchButton_->setText(QStringLiteral("OK"));
  searchButton_->setToolTip(QStringLiteral("Rechercher"));
  connect(searchButton_, &QToolButton::clicked, this, [this] { state_->refreshList(false); });
  searchRow->addWidget(searchButton_);
  leftColumn->addLayout(searchRow);
  rows_ = new QListWidget;
  rows_->setObjectName("stockReceiptsRows");
  rows_->setWordWrap(true);
  rows_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // renderRows() adds one item per entry of state_->rows in the same order, so the item's row is
    // also the index there. The range check covers a click on an item that has left the list, for
    // which row() gives -1.
    const int at = rows_->row(item);
    if (at >= 0 && static_cast<std::size_t>(at) < state_->rows.size()) state_->open(state_->rows[at]);
  });
  leftColumn->addWidget(rows_, 1);
  more_ = new QPushButton(QStringLiteral("Charger la suite"));
  more_->setObjectName("stockReceiptsMore");
  connect(more_, &QPushButton::clicked, this, [this] { state_->refreshList(true); });
  leftColumn->addWidget(more_);
  middle->addWidget(left);

  // Editor.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("stockReceiptsEditorScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* editor = new QWidget;
  editor->setObjectName("stockReceiptsEditor");
  auto* column = new QVBoxLayout(editor);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(12);
  auto* titleRow = new QHBoxLayout;
  title_ = new QLabel;
  title_->setObjectName("stockReceiptsDocumentTitle");
  title_->setStyleSheet("font-size: 17px; font-weight: 700;");
  titleRow->addWidget(title_);
  badge_ = new QLabel;
  badge_->setObjectName("stockReceiptsBadge");
  titleRow->addWidget(badge_);
  titleRow->addStretch(1);
  column->addLayout(titleRow);

  // The index made here is shared by headerKeys(), setHeader() and the state's headers, so the
  // order of creation must stay that of the keys. The layout below picks the fields by index in
  // its own order: 0 for the supplier, 4 for the date beside its button, 5 for the comment.
  for (std::size_t i = 0; i < 6; ++i) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("stockReceiptsField_") + QString::fromLatin1(StockReceiptsState::headerKeys()[i]));
    connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) { state_->setHeader(i, text); });
    headerEdits_.push_back(edit);
  }
  auto* dateBox = new QWidget;
  auto* dateRow = new QHBoxLayout(dateBox);
  dateRow->setContentsMargins(0, 0, 0, 0);
  dateRow->addWidget(headerEdits_[4], 1);
  dateButton_ = new QToolButton;
  dateButton_->setObjectName("stockReceiptsDateButton");
  dateButton_->setIcon(desktop_ui::icon(desktop_ui::Icon::Calendar, QColor("#0f6cbd"), 20));
  dateButton_->setToolTip(QStringLiteral("Choisir la date"));
  connect(dateButton_, &QToolButton::clicked, this, [this] { state_->chooseDate(); });
  dateRow->addWidget(dateButton_);
  auto* first = new QHBoxLayout;
  first->addWidget(labelled(QStringLiteral("Fournisseur / provenance"), headerEdits_[0]), 2);
  first->addWidget(labelled(QStringLiteral("Date de réception"), dateBox), 1);
  column->addLayout(first);
  auto* second = new QHBoxLayout;
  second->addWidget(labelled(QStringLiteral("N° de lot"), headerEdits_[1]), 1);
  second->addWidget(labelled(QStringLiteral("N° de commande"), headerEdits_[2]), 1);
  second->addWidget(labelled(QStringLiteral("Emplacement"), headerEdits_[3]), 1);
  column->addLayout(second);
  column->addWidget(labelled(QStringLiteral("Commentaire"), headerEdits_[5]));

  productSearch_ = new QLineEdit;
  productSearch_->setObjectName("stockReceiptsProductSearch");
  productSearch_->setPlaceholderText(QStringLiteral("Rechercher un article à réceptionner"));
  connect(productSearch_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setProductSearch(text); });
  column->addWidget(productSearch_);
  matches_ = new QListWidget;
  matches_->setObjectName("stockReceiptsMatches");
  matches_->setMaximumHeight(180);
  connect(matches_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The matches are computed again at the click and indexed by the clicked row, so the list on
    // screen must have been filled from the same matches() in the same order. The check below
    // keeps the index inside a shorter result.
    const Json found = state_->matches();
    const int at = matches_->row(item);
    if (at >= 0 && static_cast<std::size_t>(at) < found.size()) state_->pickProduct(found[at]);
  });
  column->addWidget(matches_);

  linesScroll_ = new QScrollArea;
  auto* linesScroll = linesScroll_;
  linesScroll->setObjectName("stockReceiptsLinesScroll");
  linesScroll->setFrameShape(QFrame::NoFrame);
  // The box keeps its own 700 pixels instead of shrinking with the pane, and the area scrolls
  // sideways when the pane is narrower. There is no vertical bar because renderLines() gives the
  // area the full height of the lines; the editor's outer scroll area moves them up and down.
  linesScroll->setWidgetResizable(false);
  linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  linesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linesBox_ = new QWidget;
  linesBox_->setObjectName("stockReceiptsLines");
  linesBox_->setFixedWidth(700);
  linesGrid_ = new QGridLayout(linesBox_);
  linesGrid_->setContentsMargins(0, 0, 0, 0);
  linesGrid_->setHorizontalSpacing(8);
  linesGrid_->setVerticalSpacing(6);
  linesScroll->setWidget(linesBox_);
  column->addWidget(linesScroll);
  column->addStretch(1);
  scroll->setWidget(editor);
  // The editor and its lines lie on the window's own surface.
  for (QScrollArea* area : {scroll, linesScroll}) {
    area->setStyleSheet("QScrollArea { background: transparent; }");
    area->viewport()->setAutoFillBackground(false);
  }
  editor->setAutoFillBackground(false);
  linesBox_->setAutoFillBackground(false);
  middle->addWidget(scroll, 1);
  outer->addLayout(middle, 1);

  // Footer.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 8, 16, 16);
  footer->addStretch(1);
  footerClose_ = new QPushButton(QStringLiteral("Fermer"));
  footerClose_->setObjectName("stockReceiptsClose");
  connect(footerClose_, &QPushButton::clicked, this, [this] { state_->close(); });
  footer->addWidget(footerClose_);
  save_ = new QPushButton;
  save_->setObjectName("stockReceiptsSave");
  connect(save_, &QPushButton::clicked, this, [this] { state_->save(); });
  footer->addWidget(save_);
  validate_ = new QPushButton(QStringLiteral("Valider la réception"));
  validate_->setObjectName("stockReceiptsValidate");
  validate_->setDefault(false);
  connect(validate_, &QPushButton::clicked, this, [this] { state_->validateReceipt(); });
  footer->addWidget(validate_);
  outer->addLayout(footer);

  connect(state_, &StockReceiptsState::changed, this, &StockReceipts::render);
  // The first drawing shows the state before anything is loaded; later ones follow the changed
  // signal.
  render();
}

void StockReceipts::paintEvent(QPaintEvent*) {
  // The surface of the theme in use, inside the stock window's rounded frame.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 13, 13);
  painter.fillPath(path, palette().color(QPalette::Window));
}

void StockReceipts::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The top-level window is known for sure only once the widget is shown, so the filter is
  // installed here and not in the constructor. Showing the widget again does not make the filter
  // run twice, since Qt moves an already installed filter instead of adding it a second time.
  if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
  // A widget can be hidden and shown again; the loading starts at the first show only.
  if (started_) return;
  started_ = true;
  state_->initialize();
}

bool StockReceipts::eventFilter(QObject* watched, QEvent* event) {
  // Once finish has set closing_, window events pass through untouched, so the close it asked for
  // goes ahead.
  if (watched == window() && !closing_) {
    // Neither escape nor a close from outside dismisses the window; a close
    // from outside is a back request.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
    if (event->type() == QEvent::Close) {
      // Ignoring the event tells Qt that the close was refused, and returning true keeps it from
      // the window's own handler. Whether the window goes is then up to the state's answer to the
      // back request.
      event->ignore();
      state_->backRequest();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StockReceipts::render() {
  StockReceiptsState& s = *state_;
  const bool locked = s.locked();
  const bool validated = s.validated();
  closeIcon_->setEnabled(!s.busy);
  progress_->setVisible(s.loading || s.busy);
  message_->setVisible(s.message.has_value());
  message_->setText(s.message.value_or(QString()));
  // While a request is pending the user cannot switch to another document: this button and the
  // list rows are off. The search field and its button depend on busy alone.
  newReceipt_->setEnabled(!s.busy && !s.pending);
  listSearch_->setEnabled(!s.busy);
  // setText() moves the cursor to the end, so a field is written only when its text differs.
  // Otherwise a redraw caused by typing in the middle of a word would throw the cursor out of
  // place. The header fields and the product search below follow the same rule.
  if (listSearch_->text() != s.listSearch) listSearch_->setText(s.listSearch);
  searchButton_->setEnabled(!s.busy);
  renderRows();
  more_->setVisible(s.more);
  more_->setEnabled(!s.busy);

  // A record id of 0 or less means the document has no number to show yet.
  title_->setText(s.recordId() > 0 ? QStringLiteral("Réception n° ") + textOf(member(s.document, "number"))
                                   : QStringLiteral("Nouvelle réception"));
  badge_->setText(validated ? QStringLiteral("Validée") : QStringLiteral("Brouillon"));
  badge_->setStyleSheet(validated ? "color: #0b6e4f; background: #dcf5e9; border-radius: 9px; padding: 2px 10px;"
                                  : "color: #8a5a00; background: #fff3d6; border-radius: 9px; padding: 2px 10px;");
  for (std::size_t i = 0; i < headerEdits_.size(); ++i) {
    if (headerEdits_[i]->text() != s.headers[i]) headerEdits_[i]->setText(s.headers[i]);
    headerEdits_[i]->setEnabled(!locked);
  }
  dateButton_->setEnabled(!locked);
  productSearch_->setVisible(!validated);
  productSearch_->setEnabled(!locked);
  if (productSearch_->text() != s.productSearch) productSearch_->setText(s.productSearch);
  renderMatches();
  renderLines();

  footerClose_->setEnabled(!s.busy);
  // A plain draft shows both save and validate. With a request pending, save becomes the retry
  // button and validate is hidden, even if the document is already validated. A validated document
  // with nothing pending shows neither.
  save_->setVisible(!validated || s.pending);
  save_->setText(s.pending ? QStringLiteral("Réessayer la demande") : QStringLiteral("Enregistrer le brouillon"));
  save_->setEnabled(!s.busy);
  validate_->setVisible(!validated && !s.pending);
  validate_->setEnabled(!s.busy);
}

void StockReceipts::renderRows() {
  StockReceiptsState& s = *state_;
  // The list is emptied and filled on every render, which loses the selection, so the open
  // document's row is selected again by its id. A document without a record id selects nothing.
  // Selecting from code does not emit itemClicked, so no document is opened by it.
  const Json selected = member(s.document, "record_id");
  rows_->clear();
  for (const Json& row : s.rows) {
    const bool done = business_api::number(member(row, "statut")) == 1;
    auto* item = new QListWidgetItem(QStringLiteral("N° ") + textOf(member(row, "numero")) + "\n" +
                                     textOf(member(row, "fournisseur")) + QStringLiteral(" · ") +
                                     (done ? QStringLiteral("Validée") : QStringLiteral("Brouillon")));
    rows_->addItem(item);
    if (!selected.is_null() && member(row, "id") == selected) item->setSelected(true);
  }
  rows_->setEnabled(!s.busy && !s.pending);
}

void StockReceipts::renderMatches() {
  StockReceiptsState& s = *state_;
  const bool show = !s.validated() && !s.productSearch.trimmed().isEmpty();
  matches_->setVisible(show);
  matches_->setEnabled(!s.locked());
  if (!show) {
    // Forgetting the key makes the next search fill the list afresh, even when the same text is
    // typed again.
    matchesKey_.clear();
    return;
  }
  // Other changes to the state also lead here; with the same search text the items stay, and with
  // them the scroll position.
  if (matchesKey_ == s.productSearch) return;
  matchesKey_ = s.productSearch;
  matches_->clear();
  for (const Json& p : s.matches()) matches_->addItem(QStringLiteral("+  ") + textOf(member(p, "name")));
}

void StockReceipts::renderLines() {
  StockReceiptsState& s = *state_;
  const bool locked = s.locked();
  // The fields are kept for one adoption and one list of products, so that
  // the typed texts survive every redraw in between.
  QString key = QString::number(s.generation);
  for (const Json& line : s.lines) key += "|" + textOf(member(line, "product_id"));
  if (key != linesKey_) {
    linesKey_ = key;
    // takeAt() only detaches the item from the layout. The widget would remain a visible child of
    // the box, so it is deleted along with the item.
    while (QLayoutItem* item = linesGrid_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // These pointers refer to the widgets just deleted, and the loop at the end of this method
    // walks the list on every render.
    lineControls_.clear();
    const QStringList titles = {QStringLiteral("Article"), QStringLiteral("Unité"), QStringLiteral("Quantité"),
                                QStringLiteral("Achat ") + s.currency(), QStringLiteral("Achat USD")};
    for (int c = 0; c < titles.size(); ++c) {
      auto* t = new QLabel(titles[c]);
      t->setStyleSheet("font-weight: 700;");
      linesGrid_->addWidget(t, 0, c);
    }
    if (s.lines.empty()) {
      auto* none = new QLabel(QStringLiteral("Ajoutez les articles reçus."));
      none->setObjectName("stockReceiptsNoLines");
      none->setEnabled(false);
      // Spans six columns: the five titled ones and the untitled one that holds the remove
      // buttons.
      linesGrid_->addWidget(none, 1, 0, 1, 6);
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      const Json& line = s.lines[i];
      auto* name = new QLabel(textOf(member(line, "name")));
      name->setWordWrap(true);
      linesGrid_->addWidget(name, row, 0);
      auto* unit = new QComboBox;
      unit->setObjectName(QStringLiteral("stockReceiptsUnit_%1").arg(row - 1));
      // Labels are cut to 120 pixels so that a long unit name cannot widen the column. The choice
      // is carried by the item's data, not by the shortened text.
      for (const ReceiptUnitChoice& choice : s.unitOptions(i))
        unit->addItem(unit->fontMetrics().elidedText(choice.label, Qt::ElideRight, 120), choice.value);
      // findData() gives -1 when the shown unit is not among the choices; the first choice is then
      // displayed. activated is emitted for a user's choice only, so this line does not change the
      // state.
      unit->setCurrentIndex(std::max(0, unit->findData(s.shownUnit(i))));
      connect(unit, &QComboBox::activated, this,
              [this, i, unit](int index) { state_->chooseUnit(i, unit->itemData(index).toLongLong()); });
      linesGrid_->addWidget(unit, row, 1);
      lineControls_.push_back(unit);
      int c = 2;
      // The fields take columns 2 to 4, and column 5 is left for the remove button. The handlers
      // may keep the bare field pointer because it refers to a string literal, and the captured i
      // stays valid because adding or removing a line rebuilds the rows.
      for (const char* field : {"quantity", "buy_price", "buy_usd"}) {
        auto* edit = new QLineEdit(amountText(line, field));
        edit->setObjectName(QStringLiteral("stockReceiptsLine_%1_%2").arg(row - 1).arg(QString::fromLatin1(field)));
        // This is a hint for on-screen keyboards and filters nothing; the state receives the text
        // exactly as typed.
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(edit, &QLineEdit::textEdited, this,
                [this, i, field](const QString& text) { state_->setLineField(i, field, text); });
        linesGrid_->addWidget(edit, row, c++);
        lineControls_.push_back(edit);
      }
      auto* remove = new QToolButton;
      remove->setObjectName(QStringLiteral("stockReceiptsRemove_%1").arg(row - 1));
      remove->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, QColor("#b3261e"), 18));
      remove->setToolTip(QStringLiteral("Retirer la ligne"));
      connect(remove, &QToolButton::clicked, this, [this, i] { state_->removeLine(i); });
      linesGrid_->addWidget(remove, row, 5);
      lineControls_.push_back(remove);
    }
    linesGrid_->setColumnStretch(0, 3);
    for (int c = 1; c <= 4; ++c) linesGrid_->setColumnStretch(c, 2);
    // Children added to a shown box are shown later by the layout; the
    // height below needs them now.
    for (QWidget* child : linesBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
    linesBox_->setFixedWidth(700);
    linesBox_->setFixedHeight(linesGrid_->sizeHint().height());
    // Tall enough for every line and the sideways scroll bar.
    linesScroll_->setFixedHeight(linesBox_->height() + linesScroll_->horizontalScrollBar()->sizeHint().height() + 4);
  }
  // Runs on every render, outside the rebuild, because the lock can change while the lines and
  // their key stay the same.
  for (QWidget* w : lineControls_) w->setEnabled(!locked);
}

namespace windows_stock_receipts {

QCoro::Task<std::optional<Json>> windowsStockReceipts(QWidget* context, BusinessApi api, std::optional<Json> product,
                                                      QString currency, Json catalogue) {
  // The form is created without a parent and loads nothing yet: initialize() waits for the first
  // show.
  auto* form = new StockReceipts(std::move(api), std::move(product), std::move(currency), std::move(catalogue));
  return stock_window::show(context, form, 1300, 780);
}

}  // namespace windows_stock_receipts
