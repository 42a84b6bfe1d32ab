/*
 * Builds the inventory page once, then redraws it from the state whenever that state signals a
 * change. User actions go one way, from the buttons and search field to the state's load, pick and
 * search calls; results come back through render(), which resets the table only when the row
 * revision has moved. The model copies no rows: it reads the state's own, and the delegate paints
 * what the model's roles give. Column numbers in the model must follow the order in which the
 * state lists its columns, with two more for today.
 */
#include "app/stock_tools/windows_inventory_movements.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "app/stock_tools/inventory_sticky_table.h"
#include "app/stock_tools/windows_inventory_movements_state.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using windows_desktop_style::ButtonKind;
// Both sit above Qt::UserRole, so they can't clash with Qt's own roles. The model answers them;
// the delegate uses them for the second text line and the badge colour.
constexpr int kReferenceRole = Qt::UserRole + 1;
constexpr int kBadgeRole = Qt::UserRole + 2;  // 0 none, 1 entry, 2 out, 3 difference

// A product picture from Base64, cropped to fill 38 x 38; null when it does not decode.
QPixmap productPicture(const Json& row) {
  if (!row.is_object()) return {};
  auto it = row.find("image_base64");
  if (it == row.end() || !it->is_string()) return {};
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty()) return {};
  QByteArray data = QByteArray::fromBase64(QByteArray::fromStdString(text));
  QImage image;
  if (data.isEmpty() || !image.loadFromData(data)) return {};
  // Expanding makes the shorter side 38 and lets the longer one overflow, and the crop then takes
  // the middle: a 100 by 50 picture becomes 76 by 38, and the crop starts at x = 19, y = 0.
  image = image.scaled(38, 38, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect crop((image.width() - 38) / 2, (image.height() - 38) / 2, 38, 38);
  return QPixmap::fromImage(image.copy(crop));
}

}  // namespace

// The product rows, read from the state on demand.
class InventoryRowsModel : public QAbstractTableModel {
 public:
  // Pictures go in at the default cost of 1, so the limit of 2000 is a number of pictures.
  explicit InventoryRowsModel(WindowsInventoryMovementsState* state, QObject* parent)
      : QAbstractTableModel(parent), state_(state), pictures_(2000) {}

  // Must run after each change of the state's rows, since rowCount() and data() read them live.
  // The pictures are keyed by row number and would show against other products if kept. today_ is
  // taken inside the reset because it changes the column count.
  void reload() {
    beginResetModel();
    pictures_.clear();
    today_ = state_->isToday();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(state_->rows().size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : (today_ ? 8 : 6); }
  QVariant data(const QModelIndex& index, int role) const override {
    const Json& row = state_->rows()[static_cast<std::size_t>(index.row())];
    const int c = index.column();
    if (role == Qt::BackgroundRole)
      return state_->tinted(row) ? QVariant(QColor(255, 235, 230)) : QVariant(QColor(Qt::white));
    if (role == Qt::ForegroundRole) return QColor(33, 33, 33);
    if (c == 0) {
      if (role == Qt::DisplayRole) {
        auto it = row.find("name");
        return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
      }
      if (role == kReferenceRole) return WindowsInventoryMovementsState::reference(row);
      if (role == Qt::DecorationRole) {
        // A row's picture is decoded once for as long as it stays cached. The cache may drop it
        // later, so the caller gets a copy and not the pointer.
        if (QPixmap* cached = pictures_.object(index.row())) return *cached;
        QPixmap picture = productPicture(row);
        // The fallback icon is cached too, so a row without a usable picture isn't decoded again
        // at every paint.
        if (picture.isNull())
          picture = desktop_ui::icon(desktop_ui::Icon::Inventory, QColor(120, 120, 120), 38).pixmap(38, 38);
        // The cache takes ownership of this copy and may delete it at a later insert.
        pictures_.insert(index.row(), new QPixmap(picture));
        return picture;
      }
      return {};
    }
    // rowCells() leaves out the product name, hence c - 1; value() gives an empty text for an
    // index past the end of the list.
    if (role == Qt::DisplayRole) return state_->rowCells(row).value(c - 1);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    // "Stock attendu" is column 5, or 6 for today, when "Stock actuel" comes before it.
    if (role == Qt::FontRole && c == (today_ ? 6 : 5)) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    // Columns 2, 3 and 4 are entries, sales and losses whatever the day; column 7 exists only for
    // today and holds the difference.
    if (role == kBadgeRole) {
      if (c == 2) return 1;
      if (c == 3 || c == 4) return 2;
      if (today_ && c == 7) return 3;
      return 0;
    }
    return {};
  }

 private:
  // Not owned: the page is the parent of both the state and this model.
  WindowsInventoryMovementsState* state_;
  mutable QCache<int, QPixmap> pictures_;
  // The value at the last reload(), so the column count stays fixed between resets.
  bool today_ = false;
};

namespace {

// The product cell (picture, bold name, "Réf.") and the tinted badges.
class InventoryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the whole cell without calling the base class, so selection and focus get no mark here.
  // save() and restore() keep the pen, font, clip and hints of one cell from leaking into the
  // next.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    painter->setPen(QColor(224, 224, 224));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    const QColor ink(33, 33, 33);
    if (index.column() == 0) {
      const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
      const QRect image(option.rect.left() + 12, option.rect.center().y() - 19, 38, 38);
      QPainterPath clip;
      clip.addRoundedRect(image, 6, 6);
      // The clip rounds the picture's corners. It must be off again before the texts, which lie
      // outside it and would not show.
      painter->setClipPath(clip);
      painter->drawPixmap(image, picture);
      painter->setClipping(false);
      QFont bold = option.font;
      bold.setBold(true);
      painter->setFont(bold);
      painter->setPen(ink);
      // QRect::right() is the last pixel inside, so the text starts 12 + 37 + 10 = 59 pixels from
      // the cell's left edge; a width of 70 less than the cell's leaves 11 free on the right.
      const QRect text(image.right() + 10, option.rect.top() + 6, option.rect.width() - 70, option.rect.height() / 2 - 4);
      painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom,
                        QFontMetrics(bold).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
      painter->setFont(option.font);
      painter->setPen(QColor(117, 117, 117));
      // The same rectangle moved down by its height plus 2: the name sits at the bottom of the
      // upper half and the reference hangs from the top of the lower one.
      painter->drawText(text.translated(0, text.height() + 2), Qt::AlignLeft | Qt::AlignTop,
                        index.data(kReferenceRole).toString());
    } else {
      const QString text = index.data().toString();
      const int badge = index.data(kBadgeRole).toInt();
      QFont font = option.font;
      // The model gives a font only for its bold column; elsewhere the role is invalid and the
      // view's font stays.
      if (index.data(Qt::FontRole).isValid()) font = index.data(Qt::FontRole).value<QFont>();
      painter->setFont(font);
      // This must be the same dash that the state's qty() and movement() return. If one changes
      // without the other, cells with nothing to report get a coloured pill instead of grey text.
      if (badge != 0 && text != QStringLiteral("—")) {
        // Green is the starting pair, so it serves both the entries and a difference of "OK"; a
        // difference with another text turns orange.
        QColor back(232, 245, 233), fore(46, 125, 50);
        if (badge == 2) back = QColor(255, 235, 238), fore = QColor(198, 40, 40);
        if (badge == 3 && text != QStringLiteral("OK")) back = QColor(255, 243, 224), fore = QColor(230, 81, 0);
        // Nine pixels of padding on each side of the text; the corner radius of 11 is half the
        // height of 22, which makes the ends fully round.
        const int w = QFontMetrics(font).horizontalAdvance(text) + 18;
        const QRect pill(option.rect.center().x() - w / 2, option.rect.center().y() - 11, w, 22);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(back);
        painter->drawRoundedRect(pill, 11, 11);
        painter->setPen(fore);
        painter->drawText(pill, Qt::AlignCenter, text);
      } else {
        painter->setPen(badge != 0 ? QColor(158, 158, 158) : ink);
        painter->drawText(option.rect, Qt::AlignCenter, text);
      }
    }
    painter->restore();
  }
};

// Adds one figure card to the row and returns only its value label, the part that render() fills.
// The layouts hand the frame and both labels to their parent widgets, so the caller has nothing to
// delete.
QLabel* card(QHBoxLayout* row, const QString& label, const char* name) {
  auto* frame = new QFrame;
  frame->setObjectName("inventoryCard");
  // The id selector keeps the border off the labels inside; a rule without a selector would reach
  // them as well.
  frame->setStyleSheet(QStringLiteral("#inventoryCard { border: 1px solid palette(mid); border-radius: 10px; }"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(14, 10, 14, 10);
  auto* title = new QLabel(label.toUpper());
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Muted);
  auto* value = new QLabel;
  value->setObjectName(name);
  QFont big = value->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  value->setFont(big);
  column->addWidget(title);
  column->addWidget(value);
  row->addWidget(frame, 1);
  return value;
}

}  // namespace

// The state is created first because the model reads it. Both are children of the page, so Qt
// deletes them with it.
WindowsInventoryMovements::WindowsInventoryMovements(BusinessApi api, QWidget* parent)
    : QWidget(parent), state_(new WindowsInventoryMovementsState(std::move(api), this)) {
  setObjectName("inventoryMovementsPage");
  model_ = new InventoryRowsModel(state_, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  refresh_ = new QPushButton;
  refresh_->setObjectName("inventoryRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(desktop_ui::icon(desktop_ui::Icon::Refresh, desktop_ui::desktopMuted(this), 20));
  windows_desktop_style::setButtonKind(refresh_, ButtonKind::Icon);
  column->addWidget(business_widgets::businessBar(QStringLiteral("Mouvement de stock"), {refresh_}));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(10);
  column->addLayout(body, 1);

  auto* filters = new QHBoxLayout;
  filters->setAlignment(Qt::AlignTop);
  auto* dateColumn = new QVBoxLayout;
  dateColumn->setSpacing(4);
  dateColumn->addWidget(new QLabel(QStringLiteral("Date de l’inventaire")));
  date_ = new QPushButton;
  date_->setObjectName("inventoryDate");
  date_->setIcon(desktop_ui::icon(desktop_ui::Icon::Calendar, desktop_ui::desktopMuted(this), 18));
  windows_desktop_style::setButtonKind(date_, ButtonKind::Outlined);
  dateColumn->addWidget(date_);
  filters->addLayout(dateColumn);
  filters->addSpacing(12);
  auto* searchColumn = new QVBoxLayout;
  searchColumn->setSpacing(4);
  searchColumn->addWidget(new QLabel(QStringLiteral("Rechercher un produit")));
  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit;
  search_->setObjectName("inventorySearch");
  search_->setPlaceholderText(QStringLiteral("Nom du produit..."));
  searchRow->addWidget(search_, 1);
  auto* clear = new QPushButton;
  clear->setObjectName("inventoryClearSearch");
  clear->setToolTip(QStringLiteral("Effacer la recherche"));
  clear->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 18));
  windows_desktop_style::setButtonKind(clear, ButtonKind::Icon);
  searchRow->addWidget(clear);
  searchColumn->addLayout(searchRow);
  filters->addLayout(searchColumn, 1);
  body->addLayout(filters);

  auto* cards = new QHBoxLayout;
  cards->setSpacing(12);
  cards_[0] = card(cards, QStringLiteral("Articles"), "inventoryArticles");
  cards_[1] = card(cards, QStringLiteral("Quantité de départ"), "inventoryDepart");
  cards_[2] = card(cards, QStringLiteral("Entrées"), "inventoryEntries");
  cards_[3] = card(cards, QStringLiteral("Écarts détectés"), "inventoryDifferences");
  body->addLayout(cards);

  auto* line = new QHBoxLayout;
  dateLine_ = new QLabel;
  dateLine_->setObjectName("inventoryDateLine");
  windows_desktop_style::setTextRole(dateLine_, windows_desktop_style::TextRole::TitleSmall);
  line->addWidget(dateLine_, 1);
  today_ = new QLabel(QStringLiteral("AUJOURD’HUI"));
  today_->setObjectName("inventoryToday");
  today_->setStyleSheet(
      QStringLiteral("background: #E8F5E9; color: #2E7D32; border-radius: 8px; padding: 2px 10px; font-weight: bold;"));
  line->addWidget(today_);
  body->addLayout(line);

  progress_ = new QProgressBar;
  // An empty range makes the bar show activity without a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body->addWidget(progress_);
  error_ = new QLabel;
  error_->setObjectName("inventoryError");
  error_->setWordWrap(true);
  // The message can come from the service, so it is shown as it is and not read as rich text.
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body->addWidget(error_);

  // render() picks a page by its index, so the order of the addWidget() calls matters: 0 is
  // unavailable, 1 the table, 2 empty.
  content_ = new QStackedWidget;
  auto* unavailable = new QLabel(QStringLiteral("Inventaire indisponible. Réessayez."));
  unavailable->setObjectName("inventoryUnavailable");
  unavailable->setAlignment(Qt::AlignCenter);
  content_->addWidget(unavailable);
  table_ = new InventoryStickyTable(model_);
  // setItemDelegate() takes no ownership, so the table body is passed as the delegate's parent.
  table_->body()->setItemDelegate(new InventoryDelegate(table_->body()));
  content_->addWidget(table_);
  auto* empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->addStretch(1);
  auto* box = new QLabel;
  box->setPixmap(desktop_ui::icon(desktop_ui::Icon::Inventory, desktop_ui::desktopMuted(this), 48).pixmap(48, 48));
  box->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(box);
  auto* emptyTitle = new QLabel(QStringLiteral("Aucun inventaire enregistré"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  windows_desktop_style::setTextRole(emptyTitle, windows_desktop_style::TextRole::TitleSmall);
  emptyColumn->addWidget(emptyTitle);
  emptyText_ = new QLabel;
  emptyText_->setObjectName("inventoryEmptyText");
  emptyText_->setAlignment(Qt::AlignCenter);
  windows_desktop_style::setTextRole(emptyText_, windows_desktop_style::TextRole::Muted);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch(1);
  content_->addWidget(empty);
  body->addWidget(content_, 1);

  WindowsInventoryMovementsState* s = state_;
  connect(refresh_, &QPushButton::clicked, this, [s] { s->load(); });
  connect(date_, &QPushButton::clicked, this, [s] { s->pick(); });
  // textEdited fires for the user's edits only, so the clear() call below doesn't start a search
  // pause; clearSearch() loads at once instead.
  connect(search_, &QLineEdit::textEdited, this, [s](const QString& text) { s->setSearch(text); });
  connect(clear, &QPushButton::clicked, this, [this, s] {
    search_->clear();
    s->clearSearch();
  });
  connect(state_, &WindowsInventoryMovementsState::changed, this, &WindowsInventoryMovements::render);
  // A weak pointer, as the state keeps the function below: once the page is gone it reads as null
  // and the picker gives no day.
  QPointer<WindowsInventoryMovements> self(this);
  state_->pickDate = [self](QDate start) -> QCoro::Task<std::optional<QDate>> {
    if (!self) co_return std::nullopt;
    co_return co_await desktop_ui::pickDay(self, "inventoryDatePicker", "inventoryCalendar", start, QDate(2000, 1, 1),
                                           QDate(2100, 1, 1));
  };
  // Fills the labels before there is a reply. shownRevision_ starts at -1 and the state's count at
  // 0, so this call also builds the header. The load comes last because it signals its start
  // through the connection made above.
  render();
  state_->load();
}

// Runs before Qt deletes the child state, so a load still waiting ends without signalling a page
// that is half destroyed.
WindowsInventoryMovements::~WindowsInventoryMovements() { state_->close(); }

// Runs at each changed(), the start of a load included, so it must bear being repeated. It only
// reads the state; a call from here that raised changed() would come straight back.
void WindowsInventoryMovements::render() {
  const WindowsInventoryMovementsState& s = *state_;
  refresh_->setEnabled(!s.busy());
  date_->setText(s.dateButton());
  cards_[0]->setText(s.articles());
  cards_[1]->setText(WindowsInventoryMovementsState::qtyOf(s.summary(), "depart"));
  cards_[2]->setText(WindowsInventoryMovementsState::qtyOf(s.summary(), "entrees"));
  cards_[3]->setText(s.differences());
  dateLine_->setText(s.dateLine());
  today_->setVisible(s.isToday());
  progress_->setVisible(s.busy());
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  emptyText_->setText(s.emptyText());
  switch (s.content()) {
    case WindowsInventoryMovementsState::Content::Unavailable: content_->setCurrentIndex(0); break;
    case WindowsInventoryMovementsState::Content::Table: content_->setCurrentIndex(1); break;
    case WindowsInventoryMovementsState::Content::Empty: content_->setCurrentIndex(2); break;
  }
  // A failed load raises the revision too, as it empties the rows, so the header and totals lose
  // today's extra columns together with the model.
  if (shownRevision_ != s.rowsRevision()) {
    shownRevision_ = s.rowsRevision();
    model_->reload();
    // One share per column, 2.5 for the product against 1 for the others. The count must match
    // columns() and the total line: "Total" plus 5 cells makes 6, and plus 7 for today makes 8.
    std::vector<double> shares = {2.5, 1, 1, 1, 1, 1};
    if (s.isToday()) shares = {2.5, 1, 1, 1, 1, 1, 1, 1};
    table_->setHeader(s.columns(), shares);
    QStringList total = {QStringLiteral("Total")};
    total << s.totalCells();
    table_->setTotal(total);
  }
}
