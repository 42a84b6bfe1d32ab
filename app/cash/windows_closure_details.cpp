#include "app/cash/windows_closure_details.h"

#include <algorithm>
#include <exception>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/printing/windows_closure_details_print.h"
#include "app/shell/shell_icons.h"
#include "app/shell/shell_palette.h"

namespace {

constexpr int kWrapWidth = 250;  // a cell's text wraps past this width
constexpr int kCellPad = 8;      // left and right of a cell's text
constexpr int kContentWidth = 1200;

QLabel* line(const QString& text, int size, bool bold, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(size);
  f.setBold(bold);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

QString failureText(const std::exception& failure) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&failure)) return QString::fromStdString(api->message);
  return QString::fromUtf8(failure.what());
}

}  // namespace

ClosureDetailsModel::ClosureDetailsModel(QStringList headings, std::vector<QStringList> cells, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)), cells_(std::move(cells)) {}

int ClosureDetailsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int ClosureDetailsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : headings_.size(); }

QVariant ClosureDetailsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const QStringList& row = cells_[static_cast<std::size_t>(index.row())];
  return row.value(index.column());
}

QVariant ClosureDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return headings_.value(section);
}

ClosureDetailsTable::ClosureDetailsTable(ClosureDetailsModel* model, QWidget* parent) : QTableView(parent) {
  setObjectName("closureDetailsTable");
  model->setParent(this);
  setModel(model);
  setWordWrap(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setAlternatingRowColors(true);
  verticalHeader()->hide();
  // Sizes are set here from the texts, never asked of every cell by the view.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStyleSheet(
      "QHeaderView::section { background-color: #fde2e2; color: #09997a; font-weight: bold;"
      " padding: 6px 8px; border: none; border-right: 1px solid #f3c9c9; border-bottom: 1px solid #f3c9c9; }");

  QFont headingFont = font();
  headingFont.setBold(true);
  const QFontMetrics cellMetrics(font());
  const QFontMetrics headingMetrics(headingFont);
  QHash<QString, int> advances;
  auto advance = [&](const QString& text) {
    auto found = advances.constFind(text);
    if (found != advances.constEnd()) return *found;
    const int w = cellMetrics.horizontalAdvance(text);
    advances.insert(text, w);
    return w;
  };
  const int columns = model->columnCount();
  std::vector<int> widths(static_cast<std::size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    widths[c] = std::min(kWrapWidth, headingMetrics.horizontalAdvance(model->headings()[c]));
  }
  const int lineHeight = cellMetrics.height();
  const int rowHeight = lineHeight + 12;
  verticalHeader()->setDefaultSectionSize(rowHeight);
  verticalHeader()->setMinimumSectionSize(rowHeight);
  std::vector<std::pair<int, int>> tall;  // rows whose texts wrap, with their height
  const auto& cells = model->cells();
  for (std::size_t r = 0; r < cells.size(); ++r) {
    int height = rowHeight;
    for (int c = 0; c < columns && c < cells[r].size(); ++c) {
      const int w = advance(cells[r][c]);
      widths[c] = std::max(widths[c], std::min(w, kWrapWidth));
      if (w > kWrapWidth) {
        const QRect box = cellMetrics.boundingRect(QRect(0, 0, kWrapWidth, 100000),
                                                   Qt::TextWordWrap | Qt::TextWrapAnywhere, cells[r][c]);
        height = std::max(height, box.height() + 12);
      }
    }
    if (height != rowHeight) tall.emplace_back(static_cast<int>(r), height);
  }
  for (int c = 0; c < columns; ++c) setColumnWidth(c, widths[c] + 2 * kCellPad + 4);
  for (const auto& [r, h] : tall) setRowHeight(r, h);
  rowsHeight_ = verticalHeader()->length();
  fitHeight();
}

void ClosureDetailsTable::fitHeight() {
  const int frame = 2 * frameWidth();
  const bool sideways = horizontalHeader()->length() > width() - frame;
  const int header = horizontalHeader()->sizeHint().height();
  setFixedHeight(header + rowsHeight_ + frame + (sideways ? horizontalScrollBar()->sizeHint().height() : 0));
}

QSize ClosureDetailsTable::sizeHint() const {
  return {horizontalHeader()->length() + 2 * frameWidth(), height()};
}

QSize ClosureDetailsTable::minimumSizeHint() const { return {80, height()}; }

void ClosureDetailsTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fitHeight();
}

WindowsClosureDetails::WindowsClosureDetails(ClosureDetails details, QString title, Hooks hooks, QWidget* parent)
    : QDialog(parent), details_(std::move(details)), title_(std::move(title)), hooks_(std::move(hooks)) {
  setObjectName("closureDetailsDialog");
  setWindowTitle(title_);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 14);
  layout->setSpacing(12);
  auto* heading = line(title_, 20, true);
  heading->setObjectName("closureDetailsTitle");
  layout->addWidget(heading);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("closureDetailsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body->setObjectName("closureDetailsBody");
  body->setMaximumWidth(kContentWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(10);
  const QColor printInk = shell_palette::onSurface(this);
  const std::vector<Json>& rows = details_.rows();
  if (rows.empty()) {
    auto* none = line("Aucune opération sur cette période.", 15, false);
    none->setObjectName("closureDetailsEmpty");
    column->addWidget(none);
  } else if (details_.kind() == QLatin1String("transactions")) {
    for (const ClosureDetails::Group& group : details_.groups()) {
      std::vector<Json> groupRows = details_.rowsOf(group);
      auto* head = new QHBoxLayout;
      auto* product = line(group.product, 18, true);
      product->setObjectName("closureDetailsProduct");
      head->addWidget(product, 1);
      auto* print = new QPushButton(shell_icons::icon("printer", printInk, 18), "Imprimer");
      print->setObjectName("closureDetailsPrintGroup");
      const QString productTitle = group.product;
      connect(print, &QPushButton::clicked, this, [this, groupRows, productTitle] { printRows(groupRows, productTitle); });
      head->addWidget(print, 0, Qt::AlignVCenter);
      column->addLayout(head);
      column->addWidget(table(groupRows));
      auto* subtotal = line(details_.subtotal(groupRows), 14, true);
      subtotal->setObjectName("closureDetailsSubtotal");
      column->addWidget(subtotal);
      column->addSpacing(8);
    }
  } else {
    column->addWidget(table(rows));
  }
  if (!rows.empty()) {
    auto* total = line(details_.totalLine(rows, "Total"), 17, true);
    total->setObjectName("closureDetailsTotal");
    column->addWidget(total);
  }
  column->addStretch(1);
  // The content keeps its width up to its ceiling, centred in a wider dialog.
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(body, 1);
  scroll->setWidget(holder);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* close = new QPushButton("Fermer");
  close->setObjectName("closureDetailsClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* ticket = new QPushButton(shell_icons::icon("description", printInk, 18), "Ticket Bluetooth / USB");
  ticket->setObjectName("closureDetailsTicket");
  ticket->setEnabled(!rows.empty());
  connect(ticket, &QPushButton::clicked, this, [this] { printTicketRows(details_.rows(), title_); });
  auto* all = new QPushButton(shell_icons::icon("printer", printInk, 18), "Imprimer tout");
  all->setObjectName("closureDetailsPrintAll");
  all->setEnabled(!rows.empty());
  connect(all, &QPushButton::clicked, this, [this] { printRows(details_.rows(), title_); });
  buttons->addWidget(close);
  buttons->addWidget(ticket);
  buttons->addWidget(all);
  layout->addLayout(buttons);

  const QWidget* frame = parent ? parent->window() : nullptr;
  const int width = frame ? std::min(kContentWidth + 68, frame->width() - 40) : 960;
  const int height = frame ? static_cast<int>(frame->height() * 0.85) : 640;
  resize(std::max(width, 360), std::max(height, 300));
}

QWidget* WindowsClosureDetails::table(const std::vector<Json>& rows) {
  std::vector<QStringList> cells;
  cells.reserve(rows.size());
  for (const Json& row : rows) cells.push_back(details_.cells(row));
  return new ClosureDetailsTable(new ClosureDetailsModel(details_.headings(), std::move(cells)));
}

QCoro::Task<void> WindowsClosureDetails::printRows(std::vector<Json> rows, QString title) {
  auto guard = receiverGuard(this);
  try {
    std::vector<ClosurePrintSection> sections = details_.sections(rows);
    const QString total = details_.totalLine(rows, "Total");
    co_await windows_closure_details_print::printClosureDetails(this, details_.company(), details_.headings(),
                                                                details_.period(), std::move(sections), title,
                                                                total);
  } catch (const std::exception& failure) {
    if (guard && guard->hooks_.message) guard->hooks_.message("Impression impossible : " + failureText(failure));
  }
}

QCoro::Task<void> WindowsClosureDetails::printTicketRows(std::vector<Json> rows, QString title) {
  if (!hooks_.printTicket) co_return;
  co_await hooks_.printTicket(details_.ticketDocument(rows, title));
}
