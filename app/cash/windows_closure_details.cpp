/*
 * Shows a closure detail list in a modal dialog with its total and print buttons. The model
 * flattens the groups into a list of lines (product, heading, rows, subtotal), the delegate paints
 * a line by its kind, and the table fixes widths and heights once, in its constructor, from the
 * same texts. The product's print button is painted rather than a widget: printButton() gives its
 * place to both the painting and the mouse handlers. A click goes from the table by printGroup to
 * the dialog, which prints that group's rows.
 */
#include "app/cash/windows_closure_details.h"

#include <algorithm>
#include <array>
#include <exception>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/cash/cash_labels.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/printing/windows_closure_details_print.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

namespace {

constexpr int kWrapWidth = 250;  // a cell's text wraps past this width
constexpr int kCellPad = 8;      // left and right of a cell's text
constexpr int kContentWidth = 1200;
constexpr int kProductSize = 18;  // pixels: the product's heading

using Kind = ClosureDetailsModel::Kind;

const QColor kHeadingFill("#fde2e2");
const QColor kHeadingInk("#09997a");

using cash_labels::line;

QString failureText(const std::exception& failure) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&failure)) return QString::fromStdString(api->message);
  return QString::fromUtf8(failure.what());
}

// Shared by the painting and the height set in the table's constructor; a size changed in one of
// them alone could clip the heading.
QFont productFont(QFont f) {
  f.setPixelSize(kProductSize);
  f.setBold(true);
  return f;
}

// Paints the lines that are not plain cells: the product's heading with its
// button, the heading line, the subtotal; a cell's text with its padding.
class LineDelegate : public QStyledItemDelegate {
 public:
  LineDelegate(ClosureDetailsTable* table) : QStyledItemDelegate(table), table_(table) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto kind = static_cast<Kind>(index.data(ClosureDetailsModel::KindRole).toInt());
    const QPalette& palette = option.palette;
    // The painter is shared with the next cells: the font and pen set below would leak into them
    // without the restore at the end.
    painter->save();
    if (kind == Kind::Product) {
      painter->fillRect(option.rect, palette.color(QPalette::Base));
      painter->setFont(productFont(option.font));
      painter->setPen(palette.color(QPalette::Text));
      const QRect button = table_->printButton(index.row());
      QRect textBox = option.rect.adjusted(kCellPad, 0, 0, 0);
      // Ends the title short of the button, wherever scrolling puts it, and the elision below cuts
      // a longer name with dots.
      textBox.setRight(std::min(option.rect.right(), button.left() - kCellPad));
      painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
      painter->setFont(option.font);
      // Draws the look of a button with the widget's style. It reacts to nothing itself:
      // mouseReleaseEvent() does the hit test on the same rectangle.
      QStyleOptionButton look;
      look.rect = button;
      look.text = QStringLiteral("Imprimer");
      look.icon = shell_icons::icon("printer", palette.color(QPalette::ButtonText), 18);
      look.iconSize = QSize(18, 18);
      look.state = QStyle::State_Enabled | QStyle::State_Raised;
      look.palette = palette;
      look.fontMetrics = QFontMetrics(option.font);
      const QWidget* widget = option.widget;
      (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &look, painter, widget);
    } else if (kind == Kind::Subtotal) {
      painter->fillRect(option.rect, palette.color(QPalette::Base));
      QFont f = option.font;
      f.setBold(true);
      painter->setFont(f);
      painter->setPen(palette.color(QPalette::Text));
      painter->drawText(option.rect.adjusted(kCellPad, 0, -kCellPad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data().toString());
    } else {
      const bool heading = kind == Kind::Heading;
      if (heading) {
        painter->fillRect(option.rect, kHeadingFill);
      } else if (index.data(Qt::BackgroundRole).isValid()) {
        painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
      }
      QFont f = option.font;
      f.setBold(heading);
      painter->setFont(f);
      painter->setPen(heading ? kHeadingInk : palette.color(QPalette::Text));
      // These insets and wrap flags mirror the table's measuring: 6 above and below make the 12
      // added to a row's height, and kCellPad on both sides the 2 * kCellPad added to a column.
      // Changing one side alone can clip text.
      painter->drawText(option.rect.adjusted(kCellPad, 6, -kCellPad, -6),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                        index.data().toString());
    }
    painter->restore();
  }

 private:
  ClosureDetailsTable* table_;
};

}  // namespace

ClosureDetailsModel::ClosureDetailsModel(const ClosureDetails& details, QObject* parent)
    : QAbstractTableModel(parent), details_(details), headings_(details.headings()) {
  const Json& rows = details.rows();
  // One empty slot per row, filled by data() when the row is first shown, so opening a long list
  // formats no cell texts for the model.
  cells_.resize(rows.size());
  // Adds a heading line, then the members. The shade count restarts with the table, so its first
  // row is plain and its second is shaded.
  auto table = [&](int group, const std::vector<std::size_t>& members) {
    lines_.push_back({Kind::Heading, group, -1, 0});
    int shade = 0;
    for (std::size_t r : members) lines_.push_back({Kind::Row, group, static_cast<int>(r), shade++});
  };
  if (rows.empty()) return;
  if (details.kind() == QLatin1String("transactions")) {
    const auto& groups = details.groups();
    // A group adds three lines to its rows (product, heading, subtotal), so 100 rows in 4 groups
    // take 112.
    lines_.reserve(rows.size() + 3 * groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const int group = static_cast<int>(g);
      products_.push_back(groups[g].product);
      subtotals_.push_back(details.subtotal(groups[g]));
      lines_.push_back({Kind::Product, group, -1, 0});
      table(group, groups[g].rows);
      lines_.push_back({Kind::Subtotal, group, -1, 0});
    }
  } else {
    // Other kinds form a single table with group -1. It gets no product or subtotal line, so -1 is
    // never used as an index into products_ or subtotals_.
    std::vector<std::size_t> all(rows.size());
    for (std::size_t r = 0; r < all.size(); ++r) all[r] = r;
    table(-1, all);
  }
}

int ClosureDetailsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ClosureDetailsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : headings_.size(); }

QString ClosureDetailsModel::lineText(const Line& line) const {
  if (line.kind == Kind::Product) return products_[static_cast<std::size_t>(line.group)];
  if (line.kind == Kind::Subtotal) return subtotals_[static_cast<std::size_t>(line.group)];
  return {};
}

QVariant ClosureDetailsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Line& line = lines_[static_cast<std::size_t>(index.row())];
  if (role == KindRole) return static_cast<int>(line.kind);
  if (role == GroupRole) return line.group;
  if (role == Qt::BackgroundRole) {
    // Every other line of a table is shaded, in either theme.
    if (line.kind == Kind::Row && line.shade % 2 == 1) return QColor(128, 128, 128, 28);
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (line.kind) {
    case Kind::Product:
    case Kind::Subtotal:
      // The text sits in column 0, where the span set by the table starts; the covered columns
      // stay empty.
      return index.column() == 0 ? lineText(line) : QString();
    case Kind::Heading:
      return headings_.value(index.column());
    case Kind::Row: {
      auto& cells = cells_[static_cast<std::size_t>(line.row)];
      // Made once and kept, since the view asks again on repaints and for the other columns.
      if (!cells) cells = details_.cells(details_.rows()[static_cast<std::size_t>(line.row)]);
      return cells->value(index.column());
    }
  }
  return {};
}

ClosureDetailsTable::ClosureDetailsTable(ClosureDetailsModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
  setObjectName("closureDetailsTable");
  model->setParent(this);
  setModel(model);
  setItemDelegate(new LineDelegate(this));
  setWordWrap(true);
  setShowGrid(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without tracking, move events arrive only while a mouse button is held, and the cursor would
  // not change over the print button.
  setMouseTracking(true);
  verticalHeader()->hide();
  horizontalHeader()->hide();
  // Sizes are set here from the texts, never asked of every cell by the view.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);

  QFont headingFont = font();
  headingFont.setBold(true);
  const QFontMetrics cellMetrics(font());
  const QFontMetrics headingMetrics(headingFont);
  // Widths from per-character advances over the UTF-8 of the reply: a
  // column's width needs no shaping, nor a string made, for every text, and
  // a few pixels of slack cover what kerning changes.
  std::array<int, 0x2100> charWidths;
  charWidths.fill(-1);
  auto advance = [&](std::string_view text) {
    int w = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
      char32_t u = *p++;
      // Reads the lead byte: more is the number of bytes that follow, and the mask strips the
      // length bits. "é" is C3 A9: C3 gives more = 1 and u = 3, then (3 << 6) | 0x29 is 233,
      // U+00E9.
      int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
      if (more) u &= (0x3F >> more);
      // Stops at the end of the text or at a byte that is not a continuation, so a cut sequence is
      // not read past its end.
      for (; more > 0 && p < end && (*p & 0xC0) == 0x80; --more) u = (u << 6) | (*p++ & 0x3F);
      if (u < charWidths.size()) {
        int& known = charWidths[u];
        if (known < 0) known = cellMetrics.horizontalAdvance(QChar(static_cast<char16_t>(u)));
        w += known;
      } else {
        w += cellMetrics.horizontalAdvance(QString::fromUcs4(&u, 1));
      }
    }
    return w;
  };
  const int columns = model->columnCount();
  std::vector<int> widths(static_cast<std::size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    widths[c] = std::min(kWrapWidth, headingMetrics.horizontalAdvance(model->headings()[c]) + 4);
  }
  const int rowHeight = cellMetrics.height() + 12;
  verticalHeader()->setMinimumSectionSize(8);
  // This default suits rows whose cells fit on one text line; the loop at the end sets a row's
  // height just where it differs, which spares a call per ordinary row.
  verticalHeader()->setDefaultSectionSize(rowHeight);
  const ClosureDetails& details = model->details();
  const Json& rows = details.rows();
  std::vector<int> rowHeights(rows.size(), rowHeight);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    details.eachCell(rows[r], [&](int c, std::string_view text) {
      if (c >= columns) return;
      const int w = advance(text);
      // A 100 pixel text asks for 104 and a 300 pixel one for 250; with the padding added later
      // their columns are at least 120 and 266 wide.
      widths[c] = std::max(widths[c], std::min(w + 4, kWrapWidth));
      // Wrapping is laid out just for texts past the limit. Their column is then exactly
      // kWrapWidth inside its padding, so the height is measured at the width used for painting;
      // the tallest cell decides for the row.
      if (w > kWrapWidth) {
        const QRect box = cellMetrics.boundingRect(QRect(0, 0, kWrapWidth, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                                   QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        rowHeights[r] = std::max(rowHeights[r], box.height() + 12);
      }
    });
  }
  for (int c = 0; c < columns; ++c) setColumnWidth(c, widths[c] + 2 * kCellPad);
  const QFontMetrics productMetrics(productFont(font()));
  const auto& lines = model->lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int at = static_cast<int>(i);
    switch (lines[i].kind) {
      case Kind::Product:
        // Joins the columns so the delegate paints this line once, over its full width.
        setSpan(at, 0, 1, columns);
        setRowHeight(at, productMetrics.height() + 28);
        break;
      case Kind::Subtotal:
        setSpan(at, 0, 1, columns);
        setRowHeight(at, cellMetrics.height() + 26);
        break;
      case Kind::Heading:
        if (headingMetrics.height() + 14 != rowHeight) setRowHeight(at, headingMetrics.height() + 14);
        break;
      case Kind::Row:
        if (rowHeights[static_cast<std::size_t>(lines[i].row)] != rowHeight)
          setRowHeight(at, rowHeights[static_cast<std::size_t>(lines[i].row)]);
        break;
    }
  }
}

QRect ClosureDetailsTable::printButton(int line) const {
  const QRect cell = visualRect(model_->index(line, 0));
  // At the right of what shows of the line, whatever the sideways scroll.
  const int right = std::min(cell.right(), viewport()->width() - 1) - kCellPad;
  // The label, an 18 pixel icon, a gap of 6 and 14 on both sides: a 50 pixel label makes a button
  // 102 wide. In a 900 pixel viewport that the line overruns, right is 891 and the button starts
  // at 789.
  const QSize size(fontMetrics().horizontalAdvance(QStringLiteral("Imprimer")) + 18 + 6 + 2 * 14, 30);
  return QRect(QPoint(right - size.width(), cell.center().y() - size.height() / 2), size);
}

void ClosureDetailsTable::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  const int line = rowAt(at.y());
  if (line < 0 || event->button() != Qt::LeftButton) return;
  const auto& l = model_->lines()[static_cast<std::size_t>(line)];
  // The kind is tested first because printButton() returns a rectangle for other lines too, where
  // no button is painted.
  if (l.kind == Kind::Product && printButton(line).contains(at)) emit printGroup(l.group);
}

void ClosureDetailsTable::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  const QPoint at = event->position().toPoint();
  const int line = rowAt(at.y());
  const bool onButton = line >= 0 && model_->lines()[static_cast<std::size_t>(line)].kind == Kind::Product &&
                        printButton(line).contains(at);
  viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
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

  // The content keeps its width up to its ceiling, centred in a wider dialog.
  auto* body = new QWidget;
  body->setObjectName("closureDetailsBody");
  body->setMaximumWidth(kContentWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const QIcon printer = shell_icons::icon("printer", shell_palette::onSurface(this), 18);
  const Json& rows = details_.rows();
  if (rows.empty()) {
    auto* none = line("Aucune opération sur cette période.", 15, false);
    none->setObjectName("closureDetailsEmpty");
    column->addWidget(none);
    column->addStretch(1);
  } else {
    // Neither gets a parent here: the table's constructor adopts the model, and the layout gives
    // the table its parent.
    table_ = new ClosureDetailsTable(new ClosureDetailsModel(details_));
    connect(table_, &ClosureDetailsTable::printGroup, this, [this](int g) {
      if (g < 0 || g >= static_cast<int>(details_.groups().size())) return;
      const ClosureDetails::Group& chosen = details_.groups()[static_cast<std::size_t>(g)];
      // rowsOf() copies the group's rows, so the print owns them. The task is not awaited;
      // printRows() catches its own failures.
      printRows(details_.rowsOf(chosen), chosen.product);
    });
    column->addWidget(table_, 1);
    auto* total = line(details_.totalLine(rows, "Total"), 17, true);
    total->setObjectName("closureDetailsTotal");
    column->addWidget(total);
  }
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(body, 1);
  layout->addLayout(centre, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* close = new QPushButton("Fermer");
  close->setObjectName("closureDetailsClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* ticket = new QPushButton(shell_icons::icon("description", shell_palette::onSurface(this), 18),
                                 "Ticket Bluetooth / USB");
  ticket->setObjectName("closureDetailsTicket");
  ticket->setEnabled(!rows.empty());
  connect(ticket, &QPushButton::clicked, this, [this] { printTicketRows(details_.rows(), title_); });
  auto* all = new QPushButton(printer, "Imprimer tout");
  all->setObjectName("closureDetailsPrintAll");
  all->setEnabled(!rows.empty());
  connect(all, &QPushButton::clicked, this, [this] { printRows(details_.rows(), title_); });
  buttons->addWidget(close);
  buttons->addWidget(ticket);
  buttons->addWidget(all);
  layout->addLayout(buttons);

  const QWidget* frame = parent ? parent->window() : nullptr;
  // The 40 added matches the layout's side margins, so the body can reach kContentWidth. A 1000 by
  // 800 window gives 960 by 680, and a tiny one no less than 360 by 300.
  const int width = frame ? std::min(kContentWidth + 40, frame->width() - 40) : 960;
  const int height = frame ? static_cast<int>(frame->height() * 0.85) : 640;
  resize(std::max(width, 360), std::max(height, 300));
}

// Takes its arguments by value, as they must outlive the caller while the print is pending. The
// sections and the total are computed inside the try, so a failure there is reported like one of
// the print itself.
QCoro::Task<void> WindowsClosureDetails::printRows(Json rows, QString title) {
  auto guard = receiverGuard(this);
  try {
    std::vector<ClosurePrintSection> sections = details_.sections(rows);
    const QString total = details_.totalLine(rows, "Total");
    co_await windows_closure_details_print::printClosureDetails(this, details_.company(), details_.headings(),
                                                                details_.period(), std::move(sections), title,
                                                                total);
  } catch (const std::exception& failure) {
    // The dialog may be gone when the print fails; the message is then dropped.
    if (guard && guard->hooks_.message) guard->hooks_.message("Impression impossible : " + failureText(failure));
  }
}

// Sends the rows through the hook as a cash report document, and does nothing when the hook is
// empty.
QCoro::Task<void> WindowsClosureDetails::printTicketRows(Json rows, QString title) {
  if (!hooks_.printTicket) co_return;
  co_await hooks_.printTicket(details_.ticketDocument(rows, title));
}
