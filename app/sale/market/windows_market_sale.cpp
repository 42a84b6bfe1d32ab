/*
 * Finds articles by typed text or scanned code and hands them to the workspace one at a time. A
 * state without widgets holds the search, the highlight and the queue of scans; the view passes
 * keys and clicks to it and copies it back in refresh() at each changed(). Enter matches the text
 * to a product, insertCode() awaits onInsert, and scans ended meanwhile wait in a queue that
 * drain() empties in order. handedOver_ marks how much of the field already belongs to running or
 * queued scans, so each piece of text is handed over once.
 */
#include "app/sale/market/windows_market_sale.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/market/market_product_list.h"
#include "app/sale/sale_icons.h"
#include "app/sale/image/sale_page_image_helpers.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "app/ui/desktop_ui.h"

namespace {

using store_record::member;

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

}  // namespace

// ---------------------------------------------------------------------------
// State

MarketCatalogueState::MarketCatalogueState(QObject* parent) : QObject(parent) {}

namespace {

// The codes of a product as UTF-8 texts, in the order of codes().
std::vector<std::string> codeTexts(const Json& product) {
  std::vector<std::string> out;
  std::string main = catalog_cache::textOf(member(product, "code"));
  if (!main.empty()) out.push_back(std::move(main));
  const Json& more = member(product, "codes");
  // Without an array of further codes the product has its main code alone. A code listed twice is
  // kept twice, which does no harm: match() counts products, not codes.
  if (more.is_array()) {
    for (const Json& c : more) {
      std::string code = catalog_cache::textOf(c);
      if (!code.empty()) out.push_back(std::move(code));
    }
  }
  return out;
}

}  // namespace

std::vector<QString> MarketCatalogueState::codes(const Json& product) {
  std::vector<QString> out;
  for (const std::string& code : codeTexts(product)) out.push_back(QString::fromStdString(code));
  return out;
}

void MarketCatalogueState::setProducts(std::shared_ptr<const Json> list, std::uint64_t revision) {
  // A null list becomes an empty array, so products_ can be dereferenced everywhere without a
  // test.
  if (!list) list = std::make_shared<const Json>(Json::array());
  if (list == products_ && revision == revision_) return;
  products_ = std::move(list);
  revision_ = revision;
  // The index is only marked stale and is rebuilt at the next search or scan. changed() is not
  // emitted, so the view shows the new list at its next refresh.
  indexed_ = false;
  filteredMade_ = false;
}

void MarketCatalogueState::index() const {
  // A list resized without a new revision is indexed again all the same.
  if (indexed_ && keys_.size() == (products_->is_array() ? products_->size() : 0)) return;
  // The filtered rows are places in the old list; narrowing them further could read past the new
  // keys, so they go together with the index.
  filteredMade_ = false;
  indexed_ = true;
  keys_.clear();
  codes_.clear();
  const Json& list = *products_;
  if (!list.is_array()) return;
  keys_.reserve(list.size());
  codes_.reserve(list.size());
  for (const Json& p : list) {
    codes_.push_back(codeTexts(p));
    // Name, category and codes become one text, so a single substring search covers them all. The
    // spaces keep the end of one from running into the start of the next.
    std::string joined = catalog_cache::textOf(member(p, "name")) + ' ' + catalog_cache::textOf(member(p, "category"));
    for (const std::string& c : codes_.back()) joined.append(1, ' ').append(c);
    keys_.push_back(catalog_cache::searchKey(joined));
  }
}

// The result is a reference to the cached rows, which the next call with another search or list
// overwrites; do not hold it across such a change.
const std::vector<std::size_t>& MarketCatalogueState::filtered() const {
  const std::string key = catalog_cache::searchKey(search.toStdString());
  // Must come before the test of filteredMade_, which it clears when the list has changed.
  index();
  if (filteredMade_ && key == filteredKey_) return filtered_;
  // A search that contains the previous one keeps a part of its rows.
  const bool narrower = filteredMade_ && !filteredKey_.empty() && key.find(filteredKey_) != std::string::npos;
  std::vector<std::size_t> out;
  if (key.empty()) {
    out.resize(keys_.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
  } else if (narrower) {
    // Going from "ri" to "riz" tests only the rows already kept, since a key that contains "riz"
    // also contains "ri". The list order is kept.
    for (std::size_t at : filtered_) {
      if (keys_[at].find(key) != std::string::npos) out.push_back(at);
    }
  } else {
    for (std::size_t at = 0; at < keys_.size(); ++at) {
      if (keys_[at].find(key) != std::string::npos) out.push_back(at);
    }
  }
  filtered_ = std::move(out);
  filteredKey_ = key;
  filteredMade_ = true;
  return filtered_;
}

void MarketCatalogueState::setSearch(const QString& value) {
  if (value == search) return;
  search = value;
  selectedIndex = 0;
  // A row chosen with the arrows belonged to the old search, so Enter may not take it any more.
  walked_ = false;
  // Text can be deleted while scans are pending: with 6 characters handed over and the field cut
  // to 4, the mark drops to 4 and never points past the end.
  handedOver_ = std::min<int>(handedOver_, static_cast<int>(search.size()));
  Q_EMIT changed();
}

void MarketCatalogueState::move(int step) {
  const int rows = static_cast<int>(filtered().size());
  selectedIndex = rows == 0 ? 0 : std::clamp(selectedIndex + step, 0, rows - 1);
  // A step stopped at either end still counts as a choice: Up on the first row leaves the
  // highlight there and lets Enter take that row.
  walked_ = true;
  Q_EMIT changed();
}

void MarketCatalogueState::clear() {
  search.clear();
  selectedIndex = 0;
  walked_ = false;
  // Scans already queued are not dropped, as the queue holds its own copies of their text.
  handedOver_ = 0;
  Q_EMIT changed();
  Q_EMIT focusWanted();
}

QCoro::Task<void> MarketCatalogueState::insert(Json product) {
  if (inserting || disabled) co_return;
  // The whole field counts as handed over, so text typed from here on is a separate scan. On
  // success this search text leaves the field.
  handedOver_ = static_cast<int>(search.size());
  auto guard = receiverGuard(this);
  std::exception_ptr error = (co_await insertCode(std::move(product), search)).error;
  // The guard tells whether this object outlived the wait. The queued scans are run before the
  // failure is passed on, so one refused article does not hold them back.
  if (guard) co_await drain();
  if (error) std::rethrow_exception(error);
}

std::optional<Json> MarketCatalogueState::match(const QString& code, bool mayTakeRow) {
  std::vector<std::size_t> exact;
  if (!code.isEmpty()) {
    // The codes are read from the index, which may still be stale after setProducts().
    index();
    const std::string typed = code.toStdString();
    // Two products are enough to know that the code is ambiguous, so the loop stops there. The
    // comparison is exact, unlike the search: "abc" does not match a code "ABC".
    for (std::size_t at = 0; at < codes_.size() && exact.size() < 2; ++at) {
      if (std::find(codes_[at].begin(), codes_[at].end(), typed) != codes_[at].end()) exact.push_back(at);
    }
  }
  if (exact.size() >= 2) {
    message = QStringLiteral("Plusieurs articles portent ce code. Choisissez le bon article.");
    Q_EMIT changed();
    return std::nullopt;
  }
  // The product is returned as a copy, so a list replaced during the insertion does not affect it.
  if (exact.size() == 1) return (*products_)[exact.front()];
  // No exact code: a row chosen with the arrow keys still goes in, but a
  // partial or mistyped code never picks an article by itself.
  const std::vector<std::size_t>& rows = filtered();
  // Queued scans come with mayTakeRow false, so a highlight never stands in for an unknown scanned
  // code. The clamp below covers a list that has shrunk since the highlight was set.
  if (mayTakeRow && walked_ && !rows.empty())
    return (*products_)[rows[static_cast<std::size_t>(std::clamp(selectedIndex, 0, static_cast<int>(rows.size()) - 1))]];
  message = QStringLiteral("Aucun article pour ce code ou ce nom.");
  Q_EMIT changed();
  return std::nullopt;
}

QCoro::Task<void> MarketCatalogueState::submit() {
  if (inserting) {
    // A scan ended while the previous one is still going in: keep it for
    // after, with only the text typed since.
    const QString segment = search.mid(handedOver_);
    // With "ABC" going in and "ABCDEF" in the field, the mark is 3 and "DEF" is queued; the mark
    // then moves to 6, so a second Enter finds nothing left and stops here.
    if (segment.trimmed().isEmpty()) co_return;
    queued_.push_back(segment);
    handedOver_ = static_cast<int>(search.size());
    co_return;
  }
  const QString segment = search;
  // Only the comparison uses the trimmed text. The segment stays as typed, because insertCode()
  // looks for exactly that text to remove it from the field.
  std::optional<Json> product = match(segment.trimmed(), true);
  if (!product || disabled) co_return;
  handedOver_ = static_cast<int>(search.size());
  auto guard = receiverGuard(this);
  std::exception_ptr error = (co_await insertCode(std::move(*product), segment)).error;
  if (guard) co_await drain();
  if (error) std::rethrow_exception(error);
}

QCoro::Task<MarketCatalogueState::Outcome> MarketCatalogueState::insertCode(Json product, QString segment) {
  auto guard = receiverGuard(this);
  // Set before the first wait, so an Enter or a click arriving during the insertion is queued or
  // ignored and does not start a second one.
  inserting = true;
  Q_EMIT changed();
  std::exception_ptr error;
  bool added = false;
  try {
    // The copy keeps the callback alive for the whole wait, even if onInsert is replaced or this
    // object goes away meanwhile.
    auto onInsertCopy = onInsert;
    if (onInsertCopy) added = co_await onInsertCopy(product);
  } catch (...) {
    // The failure is carried in the result rather than thrown, so the state below is put back in
    // order and the caller chooses when to rethrow it.
    error = std::current_exception();
  }
  // After the wait this object may be gone; no member may be touched before this test.
  if (!guard) co_return Outcome{error};
  if (added) {
    message = QStringLiteral("Dernier ajout : ") + text(member(product, "name")) + QStringLiteral(" - +1");
    // Only the inserted code leaves the field; what was typed since stays.
    const qsizetype at = search.startsWith(segment) ? 0 : search.indexOf(segment);
    // With "ABCDEF" in the field and "ABC" inserted, "DEF" stays. Text the cashier has already
    // erased is not found, and then nothing is removed.
    if (at >= 0 && !segment.isEmpty()) search.remove(at, segment.size());
    // The mark moves back by the same length, here from 6 to 3, so it still covers the queued
    // "DEF". The clamp covers a field that was cleared during the insertion.
    handedOver_ = std::clamp(handedOver_ - static_cast<int>(segment.size()), 0, static_cast<int>(search.size()));
    selectedIndex = 0;
    walked_ = false;
  }
  // Cleared before changed(), so the listeners already see the insertion as ended. This and the
  // focus request follow a refusal or a failure too.
  inserting = false;
  Q_EMIT changed();
  Q_EMIT focusWanted();
  co_return Outcome{error};
}

QCoro::Task<void> MarketCatalogueState::drain() {
  auto guard = receiverGuard(this);
  // Tested again after each wait, as the object may be gone or another insertion may have begun;
  // that one drains the queue itself when it ends.
  while (guard && !inserting && !queued_.empty()) {
    const QString segment = queued_.front();
    queued_.pop_front();
    std::optional<Json> product = match(segment.trimmed(), false);
    if (!product || disabled) {
      // Nothing goes in: the scan's text stays in the field, as typed.
      continue;
    }
    // A failure here was the workspace's to report; the next scans go on.
    co_await insertCode(std::move(*product), segment);
  }
}

namespace {

const char* kScannerHelp =
    "Branchez ou associez votre lecteur en mode clavier. Configurez le suffixe Entrée, puis scannez dans la "
    "recherche. Un lecteur compatible QR est nécessaire pour lire les QR codes.";

}  // namespace

// ---------------------------------------------------------------------------
// View

MarketCatalogue::MarketCatalogue(QWidget* parent) : QWidget(parent), state_(new MarketCatalogueState(this)) {
  setObjectName(QStringLiteral("market-catalogue"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  reload_ = new QToolButton;
  reload_->setObjectName(QStringLiteral("market-refresh"));
  reload_->setToolTip(QStringLiteral("Actualiser"));
  reload_->setAutoRaise(true);
  connect(reload_, &QToolButton::clicked, this, [this] {
    if (state_->onRefresh) state_->onRefresh();
  });
  layout->addWidget(sale_page::imageTitle(QStringLiteral("Recherche et scan"), reload_));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 10, 12, 6);
  body->setSpacing(8);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("market-search"));
  search_->setPlaceholderText(QStringLiteral("Nom, référence, QR ou code-barres..."));
  search_->setMinimumHeight(40);
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  QAction* clear = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
  clearIcon_ = clear;
  // Runs once the button and both actions exist, as it sets the icons of all three; later calls
  // come from a change of appearance.
  restyleIcons();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this,
          &MarketCatalogue::restyleIcons);
  clear->setToolTip(QStringLiteral("Effacer"));
  connect(clear, &QAction::triggered, this, [this] { state_->clear(); });
  search_->installEventFilter(this);
  // Keys typed into a sheet that an insertion opened (see keptScan).
  qApp->installEventFilter(this);
  // textEdited is emitted for the user's typing only, so the setText() in refresh() does not come
  // back here as a new search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& value) { state_->setSearch(value); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { state_->submit(); });
  body->addWidget(search_);

  auto* row = new QHBoxLayout;
  auto* help = new QPushButton(QStringLiteral("Lecteur QR / code-barres"));
  help->setObjectName(QStringLiteral("market-scanner-help"));
  help->setIcon(sale_icons::icon(QStringLiteral("qr"), QColor(0x25, 0x63, 0xeb), 18));
  windows_desktop_style::setButtonKind(help, windows_desktop_style::ButtonKind::Text);
  connect(help, &QPushButton::clicked, this, [this] {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Lecteur QR / code-barres"));
    auto* column = new QVBoxLayout(&dialog);
    auto* title = new QLabel(QStringLiteral("Lecteur QR / code-barres"));
    windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
    column->addWidget(title);
    auto* note = new QLabel(QString::fromUtf8(kScannerHelp));
    note->setWordWrap(true);
    note->setMaximumWidth(420);
    column->addWidget(note);
    auto* ok = new QPushButton(QStringLiteral("Compris"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    column->addWidget(ok, 0, Qt::AlignRight);
    dialog.exec();
    search_->setFocus();
  });
  row->addWidget(help);
  row->addStretch(1);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("market-count"));
  windows_desktop_style::setTextRole(count_, windows_desktop_style::TextRole::Muted);
  row->addWidget(count_);
  body->addLayout(row);
  progress_ = new QProgressBar;
  // An empty range makes the bar a moving busy indicator without a percentage.
  progress_->setRange(0, 0);
  progress_->setFixedHeight(3);
  progress_->setTextVisible(false);
  body->addWidget(progress_);
  layout->addLayout(body);

  auto* stack = new QStackedLayout;
  list_ = new MarketProductList;
  list_->setObjectName(QStringLiteral("market-list"));
  // The frame the program's look gives its lists, in the theme's colours.
  list_->setStyleSheet(QStringLiteral(
      "#market-list { background-color: palette(base); border: 1px solid palette(mid); border-radius: 4px; }"));
  connect(list_, &MarketProductList::clicked, this, [this](const QModelIndex& index) {
    if (!index.isValid() || index.row() >= list_->rowCount()) return;
    state_->insert(list_->productAt(index.row()));
  });
  // The order matters: refresh() shows page 0 for the list and page 1 for the empty notice.
  stack->addWidget(list_);
  empty_ = new QLabel(QStringLiteral("Aucun article"));
  empty_->setObjectName(QStringLiteral("market-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  stack->addWidget(empty_);
  auto* holder = new QWidget;
  holder->setLayout(stack);
  layout->addWidget(holder, 1);

  status_ = new QLabel;
  // The message can contain a product's name, which must be shown as written and not read as
  // markup.
  status_->setTextFormat(Qt::PlainText);
  status_->setObjectName(QStringLiteral("market-status"));
  status_->setContentsMargins(12, 6, 12, 8);
  layout->addWidget(status_);
  restyleStatus();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this,
          &MarketCatalogue::restyleStatus);

  connect(state_, &MarketCatalogueState::changed, this, &MarketCatalogue::refresh);
  // After the frame: the field may have been disabled by the dialog that
  // the insertion opened.
  connect(state_, &MarketCatalogueState::focusWanted, this, [this] {
    // Taken at once and again on the next turn of the event loop. The field is the timer's
    // context, so the second call is dropped if the field is destroyed first.
    search_->setFocus();
    QTimer::singleShot(0, search_, [field = search_] { field->setFocus(); });
  });
  refresh();
}

void MarketCatalogue::restyleIcons() {
  // The light icons keep their own slates; the dark ones take the theme's.
  const auto& t = WindowsThemeController::instance().theme();
  const QColor strong = t.scheme.dark ? t.scheme.onSurfaceVariant : QColor(0x33, 0x41, 0x55);
  const QColor soft = t.scheme.dark ? t.scheme.onSurfaceVariant : QColor(0x64, 0x74, 0x8b);
  reload_->setIcon(shell_icons::icon(QStringLiteral("refresh"), strong, 18));
  searchIcon_->setIcon(shell_icons::icon(QStringLiteral("search"), soft, 18));
  clearIcon_->setIcon(shell_icons::icon(QStringLiteral("close"), soft, 16));
}

void MarketCatalogue::restyleStatus() {
  // The light line keeps its own slate; the dark one takes the theme's.
  const auto& t = WindowsThemeController::instance().theme();
  const QString line = t.scheme.dark ? t.scheme.outlineVariant.name() : QStringLiteral("#e2e8f0");
  const QString ink = t.scheme.dark ? t.scheme.onSurfaceVariant.name() : QStringLiteral("#334155");
  const QString css = QStringLiteral("#market-status { border-top: 1px solid %1; color: %2; }").arg(line, ink);
  // The sheet is composed again at each change of appearance, because its colours are written into
  // it as fixed values.
  desktop_ui::setSheet(status_, css);
}

void MarketCatalogue::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing takes the focus; coming back to the page later leaves it where it is.
  if (!focused_) {
    focused_ = true;
    search_->setFocus();
  }
}

bool MarketCatalogue::keptScan(QObject* watched, QEvent* event) {
  // While an insertion waits on a sheet of its own (the unit sheet), the
  // reader's keys land in that sheet: they are kept in the field instead and
  // each scan ended by Enter goes in after it, in order, as the scans read
  // during a slow insertion do. Keys of a cashier using the sheet (arrows,
  // Escape, Enter on nothing typed) still reach it.
  if (event->type() != QEvent::KeyPress || !state_->inserting || watched == search_ || !isVisible()) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target) return false;
  QWidget* top = target->window();
  // Ours means this window or a sheet whose parent lies in it. Keys typed in other windows of the
  // program are not touched.
  const bool ours = top == window() || (top->parentWidget() && top->parentWidget()->window() == window());
  if (!ours) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Enter is taken only if text was kept since the scan began; otherwise it goes on to the
    // sheet, where it may confirm.
    if (scanStart_ < 0 || state_->search.size() <= scanStart_) return false;
    // Reset before submit(), so the next kept character opens a new scan at the end of the field.
    scanStart_ = -1;
    state_->submit();
    return true;
  }
  // Only single printable characters without Ctrl or Alt are kept, so shortcuts and navigation
  // keys still work in the sheet.
  if (text.size() != 1 || !text.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  // With "ABC" in the field, a kept "D" sets the start to 3 and the field to "ABCD"; at Enter the
  // text is longer than 3 and is submitted. A start left beyond a shortened field is moved back to
  // its end.
  if (scanStart_ < 0 || scanStart_ > state_->search.size()) scanStart_ = static_cast<int>(state_->search.size());
  state_->setSearch(state_->search + text);
  return true;
}

bool MarketCatalogue::eventFilter(QObject* watched, QEvent* event) {
  // This comes first because the filter on the application sees the keys of every widget, while
  // the arrow and Escape handling below is for the search field alone.
  if (watched != search_ && keptScan(watched, event)) return true;
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Down:
        state_->move(1);
        return true;
      case Qt::Key_Up:
        state_->move(-1);
        return true;
      case Qt::Key_Escape:
        // Emptying the text through setSearch() also resets the highlight and the handed-over
        // mark; no focus request is needed, as the key came from this field.
        state_->setSearch(QString());
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MarketCatalogue::refresh() {
  const MarketCatalogueState& s = *state_;
  // The start of a kept scan has a meaning only during an insertion; left over, it would make a
  // later Enter in a sheet look like the end of a scan.
  if (!s.inserting) scanStart_ = -1;
  // While the user types, both texts agree and the field is left alone; setting it each time would
  // throw the cursor to the end in the middle of a correction.
  if (search_->text() != s.search) {
    // Keep the cursor at the end of what the reader or the cashier typed.
    search_->setText(s.search);
  }
  const std::vector<std::size_t>& rows = s.filtered();
  // The list may have become shorter since the highlight was set. Only the shown row is clamped;
  // the state keeps its own number.
  const int selected = rows.empty() ? 0 : std::clamp(s.selectedIndex, 0, static_cast<int>(rows.size()) - 1);
  const int selectedBefore = shownSelected_;
  const bool rowsChanged = !list_->shows(s.productsShared(), s.revision(), rows);
  // The rows are set before the highlight and before any rectangle is asked for, since both refer
  // to places among the new rows.
  if (rowsChanged) list_->setRows(s.productsShared(), s.revision(), rows);
  list_->setLook(selected, s.currencyLabel);
  // Only a highlight that moved, or that a new search left out of view,
  // brings the list to it.
  shownSelected_ = selected;
  if (!rows.empty() && (rowsChanged || selectedBefore != selected)) {
    const QRect place = list_->rowRect(selected);
    // A row only partly in view is not contained in the viewport, so it too is scrolled to after a
    // new search.
    if (selectedBefore != selected || !list_->viewport()->rect().contains(place))
      list_->scrollTo(list_->model()->index(selected, 0));
  }
  // The cast relies on the list sitting directly in the holder widget whose layout is the stack
  // built in the constructor.
  static_cast<QStackedLayout*>(list_->parentWidget()->layout())->setCurrentIndex(rows.empty() ? 1 : 0);
  count_->setText(QString::number(rows.size()) + QStringLiteral(" produits"));
  progress_->setVisible(s.preparing);
  reload_->setEnabled(!s.preparing);
  status_->setText(s.message);
}
