/*
 * Shows the cash journal in a table: a model gives the texts, icons and headings, and renderTable
 * lays real widgets over the cells that need them. Data runs from the page held by the state,
 * through refresh(), into the model's own copy of the rows; clicks on a row's buttons go back to
 * the state. renderTable compares a key of what is shown with the last one and rebuilds only on a
 * difference. A rebuild has a fixed order: the old cell widgets leave, the model is refreshed, and
 * only then are new widgets placed on its indexes.
 */
#include "app/finance/windows_finance_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/json_fields.h"
#include "app/finance/windows_finance_page_widgets.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

using json_fields::isTrue;
using json_fields::member;
using namespace windows_finance_page;

namespace windows_finance_page {

JournalModel::JournalModel(WindowsFinancePageState* state, QObject* parent)
    : QAbstractTableModel(parent), state_(state) {}

// A valid parent means a child level, which this flat table does not have, so it counts 0 rows
// there, as Qt asks of table models.
int JournalModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int JournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

// Copies the rows from the state and tells the view. A changed row count needs a full reset; with
// the same count the rows are swapped in place and the whole range of columns 0 to 7 is announced
// as changed. The headings are announced too, because column 1 carries the state's currency.
void JournalModel::refresh() {
  std::vector<Json> rows = state_->rows();
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  rows_ = std::move(rows);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 7));
  emit headerDataChanged(Qt::Horizontal, 0, 7);
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
  // The view can still ask for an index from before a refresh, so a row past the end gives an
  // empty value instead of reading outside the vector.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Json& row = rows_[index.row()];
  const bool expense = state_->kind() == "expense";
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 1:
        return QString::fromStdString(business_api::amount(financeBase(row, state_->kind())));
      case 2:
        return money(member(row, "dollar"));
      case 3:
        return money(member(row, "taux"));
      case 4:
        if (!expense) return text(member(row, "note"));
        // A reason without a note stays on one line, level with the row.
        if (text(member(row, "note")).isEmpty()) return text(member(row, "depense"));
        return text(member(row, "depense")) + "\n" + text(member(row, "note"));
      case 5:
        // The first key that is not null wins, even when its text is empty; with none of them the
        // cell stays blank.
        for (const char* key : {"agent_name", "agent", "email"}) {
          if (!member(row, key).is_null()) return text(member(row, key));
        }
        return QString();
      case 7:
        // Ten characters keep the day and drop a time behind it: "2024-03-05 10:20:00" shows as
        // "2024-03-05".
        return QString::fromStdString(rowDate(row)).left(10);
      default:
        return {};
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0) {
    const bool service = business_api::number(member(row, "idcomp")) > 0;
    return shell_icons::drawnIcon(service ? kCloud : kComputer, rowIconColour(), 20);
  }
  if (role == Qt::ToolTipRole && index.column() == 0) {
    return business_api::number(member(row, "idcomp")) > 0 ? QStringLiteral("Écriture du service")
                                                            : QStringLiteral("Écriture de cet ordinateur");
  }
  // In the open row the other columns are covered by widgets with their own ground, so this one is
  // seen behind the origin icon in column 0.
  if (role == Qt::BackgroundRole && index.row() == state_->openRow()) return QColor(0xe3, 0xf0, 0xfd);
  if (role == Qt::TextAlignmentRole) {
    if (index.column() >= 1 && index.column() <= 3) return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 1:
      return QStringLiteral("Montant ") + state_->currency();
    case 2:
      return QStringLiteral("Montant USD");
    case 3:
      return QStringLiteral("Taux");
    case 4:
      return state_->kind() == "expense" ? QStringLiteral("Motif / note") : QStringLiteral("Notes");
    case 5:
      return QStringLiteral("Agent");
    case 6:
      return QStringLiteral("Actions");
    case 7:
      return QStringLiteral("Date");
    default:
      return QString();
  }
}

}  // namespace windows_finance_page

void WindowsFinancePage::renderTable() {
  if (!table_ || !state_) return;
  const auto& s = *state_;
  const bool expense = s.kind() == "expense";
  // Rebuilt only when what the cells show changes: a keystroke in an open
  // row keeps its field (and the focus) and only its text follows.
  const QString key = QString::fromStdString(s.shown() ? s.shown()->dump() : std::string()) +
                      QString::number(s.openRow()) + (s.locked() ? "L" : "") + (s.busy() ? "B" : "") +
                      QString::number(tableScroll_->viewport()->width()) + (shell_palette::dark(this) ? "D" : "");
  // Same key, so the widgets stay and only the inline fields are brought up to date. Typed values
  // are not part of the key, which is why typing ends here. The "financeField" property set at
  // creation tells which value belongs to which edit.
  if (key == tableKey_) {
    for (const auto& edit : inline_) {
      if (!edit) continue;
      const QString value = s.field(static_cast<Field>(edit->property("financeField").toInt()));
      // Setting an equal text would still move the cursor to the end, so the field being typed
      // into is left alone.
      if (edit->text() != value) edit->setText(value);
    }
    return;
  }
  tableKey_ = key;
  // The cells' widgets of the last render leave the view first (it would
  // lay out a deleted one), then go at once from sight and from name lookups.
  for (int r = 0; r < model_->rowCount(); ++r)
    for (int c = 0; c < model_->columnCount(); ++c) table_->setIndexWidget(model_->index(r, c), nullptr);
  for (const auto& widget : rowWidgets_) {
    if (!widget) continue;
    widget->hide();
    widget->setObjectName(QString());
    for (QObject* inner : widget->findChildren<QObject*>()) inner->setObjectName(QString());
    widget->deleteLater();
  }
  rowWidgets_.clear();
  // The refresh comes before any new widget is placed: setIndexWidget needs indexes of the new
  // rows, and a model reset would drop widgets already set.
  model_->refresh();
  inline_.clear();

  // Width: at least the table's minimum, as wide as the panel when wider.
  const int minimum = expense ? 980 : 1050;
  const int width = std::max(minimum, tableScroll_->viewport()->width());
  const int fixed = 36 + 95 + 115 + 120;
  // The four flexible columns weigh 1 + 1 + 2.2 + 1.2 = 5.4. At a width of 980 the fixed ones take
  // 366, the share is 614 / 5.4 = 113.7, and the columns get 113, 113, 250 and 136. Rounding down
  // can leave a few pixels unused but never overruns the width.
  const double share = (width - fixed) / 5.4;
  const int widths[8] = {36, int(share), int(share), 95, int(share * 2.2), int(share * 1.2), 115, 120};
  for (int i = 0; i < 8; ++i) table_->setColumnWidth(i, widths[i]);

  const int open = s.openRow();
  const bool locked = s.locked();
  const std::vector<Json> rows = s.rows();
  const QColor openColour(shell_palette::dark(this) ? "#1e3a5a" : "#e3f0fd");
  int height = table_->horizontalHeader()->height();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Json& row = rows[r];
    const bool isOpen = r == open;
    // An open expense row stacks two 40 pixel fields, reason over note, and needs the double
    // height; in the other rows one field with its 4 pixel margins fits into 52.
    const int rowHeight = isOpen && expense ? 104 : 52;
    table_->setRowHeight(r, rowHeight);
    height += rowHeight;
    // Puts a widget over a cell and remembers it in rowWidgets_, the list the next rebuild clears.
    // A widget set around this helper would miss that cleaning and the open row's colour.
    auto place = [&](int column, QWidget* widget) {
      if (isOpen) widget->setStyleSheet(QStringLiteral("background:%1;").arg(openColour.name()));
      table_->setIndexWidget(model_->index(r, column), widget);
      rowWidgets_.append(widget);
    };
    if (isOpen) {
      // Makes one inline field filled from the state. It must be added to inline_, or the short
      // path above would no longer update its text.
      auto field = [&](Field which, const QString& hint, bool numeric, const QString& name) {
        QLineEdit* edit = makeEdit(which, hint, numeric, name);
        edit->setProperty("financeField", static_cast<int>(which));
        edit->setText(s.field(which));
        edit->setEnabled(!locked);
        edit->setFixedHeight(40);
        inline_.append(edit);
        return edit;
      };
      auto cell = [&](std::initializer_list<QWidget*> widgets) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(4, 4, 4, 4);
        for (QWidget* w : widgets) v->addWidget(w);
        return box;
      };
      // The cells without a field take the row's colour too (the origin
      // icon keeps its own cell).
      auto plain = [&](const QString& value, Qt::Alignment align) {
        auto* label = new QLabel(value);
        label->setAlignment(align);
        label->setContentsMargins(8, 0, 8, 0);
        return label;
      };
      place(5, plain(model_->data(model_->index(r, 5), Qt::DisplayRole).toString(), Qt::AlignLeft | Qt::AlignVCenter));
      place(7, plain(model_->data(model_->index(r, 7), Qt::DisplayRole).toString(), Qt::AlignLeft | Qt::AlignVCenter));
      place(1, cell({field(Field::Base, QString(), true, "financeInlineBase")}));
      place(2, cell({field(Field::Usd, QString(), true, "financeInlineUsd")}));
      if (expense)
        place(3, cell({field(Field::Rate, QString(), true, "financeInlineRate")}));
      else
        place(3, new QLabel(money(member(row, "taux"))));
      if (expense)
        place(4, cell({field(Field::Name, QStringLiteral("Motif"), false, "financeInlineName"),
                       field(Field::Note, QStringLiteral("Note"), false, "financeInlineNote")}));
      else
        place(4, cell({field(Field::Note, QStringLiteral("Note"), false, "financeInlineNote")}));
    }
    auto* actions = new QWidget;
    auto* h = new QHBoxLayout(actions);
    h->setContentsMargins(4, 0, 4, 0);
    auto* first = new QToolButton;
    auto* second = new QToolButton;
    if (isOpen) {
      first->setObjectName("financeRowSave");
      first->setToolTip(QStringLiteral("Enregistrer la modification"));
      first->setIcon(shell_icons::drawnIcon(kCheck, accent_));
      // Save is held back by the busy flag alone, while Cancel and the fields also lock on a
      // pending request or before the saved state is read.
      first->setEnabled(!s.busy());
      // The returned task is dropped on purpose here and in the other clicks: a QCoro task starts
      // at once and runs on without its handle.
      connect(first, &QToolButton::clicked, this, [this] { state_->save(); });
      second->setObjectName("financeRowCancel");
      second->setToolTip(QStringLiteral("Annuler la modification"));
      second->setIcon(shell_icons::icon("close", shell_palette::onSurface(this)));
      second->setEnabled(!locked);
      connect(second, &QToolButton::clicked, this, [this] { state_->cancelCorrection(); });
    } else {
      first->setObjectName("financeRowEdit");
      first->setToolTip(QStringLiteral("Modifier"));
      first->setIcon(shell_icons::drawnIcon(kPen, accent_));
      first->setEnabled(!locked && isTrue(row, "can_edit"));
      // The row is captured by value because the local vector ends with this render while the
      // button lives on.
      connect(first, &QToolButton::clicked, this, [this, row] { state_->edit(row); });
      second->setObjectName("financeRowDelete");
      second->setToolTip(QStringLiteral("Supprimer"));
      second->setIcon(shell_icons::drawnIcon(kBin, QColor("#c62828")));
      second->setEnabled(!locked && isTrue(row, "can_delete"));
      connect(second, &QToolButton::clicked, this, [this, row] { state_->remove(row); });
    }
    h->addWidget(first);
    h->addWidget(second);
    h->addStretch(1);
    place(6, actions);
  }
  // The table is as tall as its heading and all its rows, so it has no vertical scrolling of its
  // own.
  table_->setFixedSize(width, height + 2);
  // The panel shows the whole page; only a narrow window scrolls it sideways.
  const bool sideways = width > tableScroll_->width();
  tableScroll_->setFixedHeight(height + 2 + (sideways ? tableScroll_->horizontalScrollBar()->sizeHint().height() : 0));
}
