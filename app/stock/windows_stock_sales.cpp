/*
 * Shows the sales history of one product as a fixed header above a stack of three pages: loading,
 * failure with a retry button, and content. The state object loads the data and emits changed();
 * render() then picks the page from its loading and error fields. buildContent() makes the whole
 * content anew after a load, with the summary cards, the page selector and one table() per month.
 * Content already built is kept until the state passes through loading or an error again.
 */
#include "app/stock/windows_stock_sales.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/ui/history_snapshot_notice.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {

// Relative column widths in the order of kTitles, adding up to 10.2. The titles, these weights,
// the column count of 11 and the order of the cells from the state must change together.
const double kWeights[] = {0.7, 0.7, 1.0, 0.8, 0.8, 1.0, 0.7, 1.2, 1.1, 1.0, 1.2};
const char* kTitles[] = {"FICHE", "QUANTITÉ", "FORME DE VENTE", "QTÉ EN UNITÉS", "PRIX", "TOTAL",
                         "RABAIS", "AGENT", "CLIENT", "TÉLÉPHONE", "DATE"};

// One month's sale lines, their cells made once.
class SalesModel : public QAbstractTableModel {
 public:
  SalesModel(std::vector<QStringList> rows, QObject* parent) : QAbstractTableModel(parent), rows_(std::move(rows)) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    // A valid parent means a cell, and cells in a table have no children, so Qt's model rules ask
    // for 0 here.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 11; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // value() gives an empty text when a row has fewer cells than there are columns, where plain
    // indexing would go out of range.
    if (role == Qt::DisplayRole) return rows_[static_cast<std::size_t>(index.row())].value(index.column());
    // Columns 0 and 5, FICHE and TOTAL, are shown in bold.
    if (role == Qt::FontRole && (index.column() == 0 || index.column() == 5)) {
      QFont f;
      f.setBold(true);
      return f;
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString::fromUtf8(kTitles[section]);
    return {};
  }

 private:
  // Not changed after construction, so the model needs no change signals; another set of sales
  // comes with a new model.
  std::vector<QStringList> rows_;
};

QLabel* label(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

// Builds the three pages once, then connects the state before the first load so that no change is
// missed. The state is a child of this widget and is deleted with it.
WindowsStockSales::WindowsStockSales(BusinessApi api, Json product, QWidget* parent) : QWidget(parent) {
  setObjectName("stockSales");
  state_ = new WindowsStockSalesState(std::move(api), std::move(product), this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(shell_icons::pixmap("bar_chart", QColor(0x0A, 0x70, 0xAA), 28));
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  auto* overline = label(QStringLiteral("CATALOGUE · HISTORIQUE"), "stockSalesOverline", this);
  overline->setStyleSheet("font-size: 11px; font-weight: 700; letter-spacing: 1px;");
  windows_desktop_style::setTextRole(overline, windows_desktop_style::TextRole::Muted);
  titles->addWidget(overline);
  auto* title = label(QStringLiteral("Ventes de cet article"), "stockSalesTitle", this);
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  titles->addWidget(title);
  auto* line = label(QStringLiteral("Consultez les mouvements de vente de ce produit."), "stockSalesLead", this);
  windows_desktop_style::setTextRole(line, windows_desktop_style::TextRole::Muted);
  titles->addWidget(line);
  header->addLayout(titles, 1);
  auto* close = new QToolButton;
  close->setObjectName("stockSalesClose");
  close->setIcon(shell_icons::icon("close", palette().color(QPalette::WindowText)));
  close->setToolTip(QStringLiteral("Fermer"));
  connect(close, &QToolButton::clicked, this, [this] {
    // Climbs from this widget to the nearest enclosing dialog and rejects it. Outside a dialog the
    // button does nothing.
    for (QWidget* w = this; w; w = w->parentWidget())
      if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
        return;
      }
  });
  header->addWidget(close, 0, Qt::AlignTop);
  root->addLayout(header);

  stack_ = new QStackedWidget;
  loading_ = modal_frame::busyPage(stack_, "stockSalesLoading");
  // The order in which pages join the stack matters, because render() selects them by number: 0
  // loading, 1 failure, 2 content.
  stack_->addWidget(loading_);
  failure_ = new QWidget;
  auto* f = new QVBoxLayout(failure_);
  f->addStretch(1);
  error_ = label(QString(), "stockSalesError", failure_);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  f->addWidget(error_);
  auto* retry = new QPushButton(QStringLiteral("Réessayer"), failure_);
  retry->setObjectName("stockSalesRetry");
  windows_desktop_style::setButtonKind(retry, windows_desktop_style::ButtonKind::Outlined);
  connect(retry, &QPushButton::clicked, this, [this] {
    // A click during a load is ignored, so a second one is not started beside it.
    if (!state_->loading) state_->load(false);
  });
  f->addWidget(retry, 0, Qt::AlignHCenter);
  f->addStretch(1);
  stack_->addWidget(failure_);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("stockSalesScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // This widget and its layout stay for the life of the window; buildContent() replaces just what
  // is inside them.
  content_ = new QWidget;
  contentColumn_ = new QVBoxLayout(content_);
  contentColumn_->setContentsMargins(0, 0, 8, 0);
  scroll->setWidget(content_);
  stack_->addWidget(scroll);
  root->addWidget(stack_, 1);
  connect(state_, &WindowsStockSalesState::changed, this, &WindowsStockSales::render);
  // Shows the page for the state's starting values before the load begins.
  render();
  state_->load(false);
}

QWidget* WindowsStockSales::card(const WindowsStockSalesState::Card& c, QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName("stockSalesCard");
  // Both variants set the background and the label colour together, so the text stays readable
  // whatever the theme. The object name in the selectors keeps the frame's border and background
  // off the labels inside.
  box->setStyleSheet(c.accent ? "QFrame#stockSalesCard { background: #0A70AA; border-radius: 12px; } "
                                "QFrame#stockSalesCard QLabel { color: white; }"
                              : "QFrame#stockSalesCard { background: white; border: 1px solid #D6E2EE; "
                                "border-radius: 12px; } QFrame#stockSalesCard QLabel { color: #1B2733; }");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(16, 12, 16, 12);
  v->addWidget(label(c.title, "stockSalesCardTitle", box));
  auto* value = label(c.value, "stockSalesCardValue", box);
  value->setStyleSheet("font-size: 20px; font-weight: 700;");
  v->addWidget(value);
  auto* caption = label(c.caption, "stockSalesCardCaption", box);
  caption->setStyleSheet("font-size: 11px;");
  v->addWidget(caption);
  return box;
}

// Builds one month's box: heading, table, stock lines and total. The inner views are fixed at full
// height with their vertical scroll bars off, so the page scrolls as a whole.
QWidget* WindowsStockSales::table(const Json& group, QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName("stockSalesMonth");
  box->setStyleSheet("QFrame#stockSalesMonth { border: 1px solid rgba(127,127,127,0.35); border-radius: 10px; }");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(12, 10, 12, 10);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(box);
  icon->setPixmap(shell_icons::pixmap("calendar_month", palette().color(QPalette::WindowText), 18));
  head->addWidget(icon);
  const QString monthText = QString::fromStdString(catalog_cache::textOf(store_record::member(group, "month")));
  auto* name = label(WindowsStockSalesState::month(monthText), "stockSalesMonthName", box);
  name->setStyleSheet("font-weight: 700;");
  head->addWidget(name, 1);
  head->addWidget(label(WindowsStockSalesState::linesHeader(group), "stockSalesMonthCount", box));
  v->addLayout(head);

  std::vector<QStringList> rows;
  // When the group has no sales the reference binds to a temporary null, whose life the language
  // extends to that of the reference. The table then has no rows.
  const Json& sales = group.is_object() && group.contains("sales") ? group["sales"] : Json();
  if (sales.is_array())
    for (const Json& line : sales) rows.push_back(state_->cells(line));
  // Counted before the rows are moved into the model, since the vector can't be relied on for its
  // size afterwards.
  const int lines = static_cast<int>(rows.size());
  auto* view = new QTableView(box);
  view->setObjectName("stockSalesTable");
  // The view does not own a model set on it; making it the model's parent is what deletes the two
  // together.
  view->setModel(new SalesModel(std::move(rows), view));
  view->verticalHeader()->hide();
  // The height formula below multiplies by the same 44, so both must change together or rows are
  // cut off.
  view->verticalHeader()->setDefaultSectionSize(44);
  view->horizontalHeader()->setStyleSheet("QHeaderView::section { font-weight: 700; font-size: 10px; padding: 2px; background: rgba(127,127,127,0.12); }");
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setWordWrap(true);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The width follows the screen rather than this widget, with 1280 standing in when no screen is
  // known.
  QScreen* screen = window() && window()->screen() ? window()->screen() : nullptr;
  const int width = WindowsStockSalesState::tableWidth(screen ? screen->geometry().width() : 1280);
  double sum = 0;
  for (double w : kWeights) sum += w;
  // Each column gets its share of the width, rounded down: at 1000 wide, weight 1.0 gives 98 and
  // weight 0.7 gives 68. Rounding down keeps the sum of the columns within the width.
  for (int i = 0; i < 11; ++i) view->setColumnWidth(i, static_cast<int>(width * kWeights[i] / sum));
  // Three sales take 132 plus the header and 2 more. With both scroll bars off, anything beyond
  // this size could not be reached.
  view->setFixedSize(width, view->horizontalHeader()->sizeHint().height() + lines * 44 + 2);
  // Lets a table wider than the page be moved sideways without moving the rest. The 18 added to
  // its height leaves room under the table for the horizontal bar.
  auto* sideways = new QScrollArea(box);
  sideways->setObjectName("stockSalesTableScroll");
  sideways->setWidget(view);
  sideways->setFrameShape(QFrame::NoFrame);
  sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideways->setFixedHeight(view->height() + 18);
  v->addWidget(sideways);
  // One view that draws only the lines in sight: a page may hold thousands.
  const QStringList stock = state_->stockLines(group);
  if (!stock.isEmpty()) {
    auto* lines = new QListView(box);
    lines->setObjectName("stockSalesStockLines");
    auto* model = new QStringListModel(stock, lines);
    lines->setModel(model);
    // Lets the view measure one row and reuse the result, which agrees with the height computed
    // below from row 0 alone.
    lines->setUniformItemSizes(true);
    lines->setSelectionMode(QAbstractItemView::NoSelection);
    lines->setFrameShape(QFrame::NoFrame);
    lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lines->setStyleSheet("QListView { background: transparent; border: none; }");
    windows_desktop_style::setTextRole(lines, windows_desktop_style::TextRole::Muted);
    // sizeHintForRow() can give no usable height, in which case the font's height plus 4 is taken.
    // With rows of 20, 50 lines make the list 1004 high.
    const int row = lines->sizeHintForRow(0) > 0 ? lines->sizeHintForRow(0) : lines->fontMetrics().height() + 4;
    lines->setFixedHeight(row * static_cast<int>(stock.size()) + 4);
    v->addWidget(lines);
  }
  auto* total = label(state_->monthTotal(group), "stockSalesMonthTotal", box);
  total->setStyleSheet("font-weight: 700;");
  v->addWidget(total, 0, Qt::AlignRight);
  return box;
}

// Empties the column and fills it again from the current state. Nothing in content_ survives a
// rebuild, so pointers to its widgets must not be kept.
void WindowsStockSales::buildContent() {
  while (QLayoutItem* item = contentColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion is put off because one of these widgets may still be handling a signal; hiding it
      // first keeps it from showing over the new content. The layout item belongs to the caller
      // after takeAt(), and a stretch has no widget, so the item is deleted separately.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const WindowsStockSalesState& s = *state_;
  auto* overline = label(QStringLiteral("HISTORIQUE DES VENTES"), "stockSalesProductOverline", content_);
  windows_desktop_style::setTextRole(overline, windows_desktop_style::TextRole::Muted);
  contentColumn_->addWidget(overline);
  auto* name = label(s.productName(), "stockSalesProduct", content_);
  name->setStyleSheet("font-size: 22px; font-weight: 700;");
  contentColumn_->addWidget(name);
  contentColumn_->addWidget(label(s.productLine(), "stockSalesProductLine", content_));
  QPointer<WindowsStockSales> self(this);
  // The callback uses a guarded pointer, so a call after this widget is gone does nothing. A
  // reload is also skipped while one is running.
  auto* notice = new HistorySnapshotNotice(s.reply ? *s.reply : Json(), [self] {
    if (self && !self->state_->loading) self->state_->load(true);
  }, content_);
  notice->setObjectName("stockSalesNotice");
  contentColumn_->addWidget(notice);
  auto* cards = new QWidget(content_);
  auto* row = new QHBoxLayout(cards);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Equal stretch gives the cards equal shares of the row.
  for (const auto& c : s.cards()) row->addWidget(card(c, cards), 1);
  contentColumn_->addWidget(cards);

  auto* detail = new QWidget(content_);
  auto* h = new QHBoxLayout(detail);
  h->setContentsMargins(0, 8, 0, 0);
  auto* texts = new QVBoxLayout;
  auto* heading = label(QStringLiteral("Détail des ventes"), "stockSalesDetail", detail);
  windows_desktop_style::setTextRole(heading, windows_desktop_style::TextRole::TitleSmall);
  texts->addWidget(heading);
  auto* lead = label(QStringLiteral("Trois mois d’activité par page, du plus récent au plus ancien."),
                     "stockSalesDetailLead", detail);
  windows_desktop_style::setTextRole(lead, windows_desktop_style::TextRole::Muted);
  texts->addWidget(lead);
  h->addLayout(texts, 1);
  const auto pages = s.pages();
  if (!pages.empty()) {
    auto* list = new QComboBox(detail);
    list->setObjectName("stockSalesPages");
    for (const auto& p : pages) list->addItem(p.label, p.value);
    // The selector is new at each rebuild, so the current page has to be selected again. An offset
    // that is not in the list gives -1, which leaves the selector blank.
    list->setCurrentIndex(list->findData(s.monthOffset));
    // activated is emitted for a user's choice and not for setCurrentIndex(), so restoring the
    // selection does not ask for the page again.
    connect(list, &QComboBox::activated, this, [this, list](int i) {
      state_->choosePage(list->itemData(i).toInt());
    });
    h->addWidget(list, 0, Qt::AlignBottom);
  }
  contentColumn_->addWidget(detail);
  if (pages.empty()) {
    auto* none = label(QStringLiteral("Aucune vente pour cet article."), "stockSalesNone", content_);
    windows_desktop_style::setTextRole(none, windows_desktop_style::TextRole::Muted);
    contentColumn_->addWidget(none);
  }
  for (const Json& group : s.groups()) contentColumn_->addWidget(table(group, content_));
  // The stretch takes up the spare height, so a short history stays at the top.
  contentColumn_->addStretch(1);
}

// Runs at each change of the state. Loading is tested before the error, so a retry shows the busy
// page even if the previous error is still set.
void WindowsStockSales::render() {
  const WindowsStockSalesState& s = *state_;
  if (s.loading) {
    stack_->setCurrentIndex(0);
    // Marks the content as out of date, so the next successful result is built from the new data.
    built_ = -1;
    return;
  }
  if (s.error) {
    error_->setText(*s.error);
    stack_->setCurrentIndex(1);
    built_ = -1;
    return;
  }
  // Further changes without a load in between keep the widgets, and with them the selector and the
  // scroll position.
  if (built_ != 1) buildContent();
  built_ = 1;
  stack_->setCurrentIndex(2);
}
