/*
 * Shows the stock movements of one product, page by page. The widgets are built once; after that,
 * the buttons only ask the state to load, and each changed signal of the state runs render(),
 * which copies it into the widgets. Rows pass through a model that adds just the new ones, and a
 * delegate paints them from the converted movements rather than from model roles.
 */
#include "app/stock/windows_stock_history.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/history_snapshot_notice.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

// The rows of the state, read on demand; appended pages signal only the new rows.
class StockHistoryModel : public QAbstractListModel {
 public:
  explicit StockHistoryModel(QObject* parent) : QAbstractListModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& m = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return m.headline;
    if (role == Qt::ToolTipRole) return m.identity;
    return {};
  }
  // Unchecked, unlike data(): the row must come from a valid index of this model.
  const WindowsStockHistoryState::Movement& at(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // Brings the model in line with the state's full list. If the held rows are still its beginning,
  // only the tail is inserted: a, b followed by a, b, c inserts row 2 alone, so the view keeps its
  // scroll position. A changed, reordered or shorter list empties the model first and then inserts
  // everything. Calling it again with the same list signals nothing.
  void follow(const Json& rows) {
    const std::size_t held = rows_.size();
    bool prefix = rows.size() >= held;
    for (std::size_t i = 0; prefix && i < held; ++i) prefix = identities_[i] == rows[i];
    if (!prefix) {
      beginResetModel();
      rows_.clear();
      identities_.clear();
      endResetModel();
    }
    const std::size_t from = rows_.size();
    // Needed because an insertion must span at least one row; here the last index would lie before
    // the first.
    if (rows.size() == from) return;
    beginInsertRows({}, static_cast<int>(from), static_cast<int>(rows.size()) - 1);
    for (std::size_t i = from; i < rows.size(); ++i) {
      // Converted once, on arrival, so painting does no JSON work. Both vectors grow together and
      // share their indexes.
      rows_.push_back(WindowsStockHistoryState::movement(rows[i]));
      identities_.push_back(rows[i]);
    }
    endInsertRows();
  }

 private:
  std::vector<WindowsStockHistoryState::Movement> rows_;
  // The rows as received, kept to recognise them in the next list.
  std::vector<Json> identities_;
};

namespace {

// Row width below which the headline goes above the note instead of in a column beside it;
// sizeHint() and paint() must both test it.
constexpr int kNarrow = 572;
constexpr int kHeadColumn = 145;

class MovementDelegate : public QStyledItemDelegate {
 public:
  MovementDelegate(StockHistoryModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  // Must leave room for what paint() draws inside its 8 px insets. With a 16 px line a wide row is
  // 56 high, 40 of it usable for 34 of text; a narrow one is 74, with 58 for 52. The height
  // depends on width and font, not on the row's content, as the list's uniform sizes require.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const int line = option.fontMetrics.height();
    const bool narrow = option.rect.width() < kNarrow;
    return QSize(option.rect.width(), narrow ? line * 3 + 26 : line * 2 + 24);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& m = model_->at(index.row());
    // The view uses one painter for its rows, so font and pen changes must not leak into the next
    // row.
    p->save();
    const QRect r = option.rect.adjusted(4, 8, -4, -8);
    const bool narrow = option.rect.width() < kNarrow;
    QFont bold = option.font;
    bold.setBold(true);
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.88);
    const int line = option.fontMetrics.height();
    const QColor text = option.palette.color(QPalette::Text);
    QColor muted = text;
    muted.setAlphaF(0.6);
    p->setFont(bold);
    p->setPen(m.entry ? QColor(0x0A, 0x70, 0xAA) : QColor(0x52, 0x6F, 0x9B));
    QRect head = narrow ? QRect(r.left(), r.top(), r.width(), line) : QRect(r.left(), r.top(), kHeadColumn, line * 2);
    // A wide row wraps the headline over two lines, so it is shortened to twice the column width,
    // 290 px; a narrow one has a single line.
    p->drawText(head, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                QFontMetrics(bold).elidedText(m.headline, Qt::ElideRight, narrow ? r.width() : kHeadColumn * 2));
    // Beside the headline, the text starts 157 px in: the 145 px column and a 12 px gap.
    const int left = narrow ? r.left() : r.left() + kHeadColumn + 12;
    const int top = narrow ? r.top() + line + 2 : r.top();
    const int width = r.right() - left;
    p->setFont(option.font);
    p->setPen(text);
    p->drawText(QRect(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                option.fontMetrics.elidedText(m.note, Qt::ElideRight, width));
    p->setFont(small);
    p->setPen(muted);
    p->drawText(QRect(left, top + line + 2, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(m.dateLine, Qt::ElideRight, width));
    QColor rule = text;
    rule.setAlphaF(0.15);
    p->setPen(rule);
    // Drawn on the full row rectangle, not the inset one, so the line reaches both edges.
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    p->restore();
  }

 private:
  StockHistoryModel* model_;
};

}  // namespace

WindowsStockHistory::WindowsStockHistory(BusinessApi api, Json product, QWidget* parent) : QWidget(parent) {
  setObjectName("stockHistory");
  // Made first, since the handlers below and render() use it; as a child it goes with the widget.
  state_ = new WindowsStockHistoryState(std::move(api), std::move(product), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  auto* overline = new QLabel(QStringLiteral("TRAÇABILITÉ"));
  overline->setStyleSheet("font-size: 11px; font-weight: 700; letter-spacing: 1px;");
  windows_desktop_style::setTextRole(overline, windows_desktop_style::TextRole::Muted);
  top->addWidget(overline, 1);
  auto* close = new QToolButton;
  close->setObjectName("stockHistoryClose");
  close->setIcon(shell_icons::icon("close", palette().color(QPalette::WindowText)));
  close->setToolTip(QStringLiteral("Fermer"));
  connect(close, &QToolButton::clicked, this, [this] {
    // The widget does not know its frame: it rejects the nearest dialog above it, and does nothing
    // when there is none.
    for (QWidget* w = this; w; w = w->parentWidget())
      if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
        return;
      }
  });
  top->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(top);
  auto* title = new QLabel(QStringLiteral("Historique du stock"));
  title->setObjectName("stockHistoryTitle");
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  column->addWidget(title);
  name_ = new QLabel;
  name_->setObjectName("stockHistoryProduct");
  windows_desktop_style::setTextRole(name_, windows_desktop_style::TextRole::Muted);
  column->addWidget(name_);
  noticeHolder_ = new QVBoxLayout;
  column->addLayout(noticeHolder_);

  model_ = new StockHistoryModel(this);
  list_ = new QListView;
  list_->setObjectName("stockHistoryList");
  list_->setModel(model_);
  list_->setItemDelegate(new MovementDelegate(model_, list_));
  // Lets the view measure one row and use that size for the rest, which matters as pages add up.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(list_, 1);
  empty_ = new QLabel(QStringLiteral("Aucun mouvement enregistré pour cet article."));
  empty_->setObjectName("stockHistoryEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);
  spinner_ = new QProgressBar;
  spinner_->setObjectName("stockHistorySpinner");
  // An empty range makes the bar run without showing a proportion.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(120, 4);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  error_ = new QLabel;
  error_->setObjectName("stockHistoryError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  column->addWidget(error_);
  retry_ = new QPushButton(QStringLiteral("Réessayer"));
  retry_->setObjectName("stockHistoryRetry");
  windows_desktop_style::setButtonKind(retry_, windows_desktop_style::ButtonKind::Outlined);
  connect(retry_, &QPushButton::clicked, this, [this] {
    // The button's visibility depends on the error alone, so a click may still come while a load
    // runs; it is then dropped.
    if (!state_->busy) state_->retry();
  });
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  more_ = new QPushButton(QStringLiteral("Afficher la suite"));
  more_->setObjectName("stockHistoryMore");
  windows_desktop_style::setButtonKind(more_, windows_desktop_style::ButtonKind::Text);
  connect(more_, &QPushButton::clicked, this, [this] {
    // The first flag is set only here, to continue the list; the first load passes neither, and
    // the notice's refresh sets the second.
    if (!state_->busy) state_->load(true, false);
  });
  column->addWidget(more_, 0, Qt::AlignHCenter);
  // Connected before the first load so that no change is missed. The render() in between hides
  // what does not apply yet, as new widgets would otherwise all show.
  connect(state_, &WindowsStockHistoryState::changed, this, &WindowsStockHistory::render);
  render();
  state_->load(false, false);
}

QString WindowsStockHistory::noticeText() const {
  // The cast also accepts a null notice, which gives an empty text.
  auto* n = qobject_cast<HistorySnapshotNotice*>(notice_);
  return n ? n->text() : QString();
}

// Sets every changing widget from the state alone, so it can run any number of times and in any
// order of events.
void WindowsStockHistory::render() {
  const WindowsStockHistoryState& s = *state_;
  name_->setText(s.productName);
  // The notice is made again only when its answer or its button changes.
  if (!notice_ || noticeFor_ != s.answers || noticeBusy_ != s.busy) {
    // Later: its own button may be what asked for this.
    if (notice_) {
      // Hidden at once, as the old notice stays in the layout until the event loop deletes it and
      // would show beside the new one.
      notice_->hide();
      notice_->deleteLater();
    }
    // The notice keeps this callback, so it holds a guarded pointer rather than a bare `this`.
    QPointer<WindowsStockHistory> self(this);
    std::function<void()> refresh;
    // While a load runs the notice gets an empty function. A change of busy therefore rebuilds it,
    // and the flag is tested again at the click.
    if (!s.busy) refresh = [self] {
      if (self && !self->state_->busy) self->state_->load(false, true);
    };
    // Before any answer has come, the notice is given a null value.
    notice_ = new HistorySnapshotNotice(s.last ? *s.last : Json(), refresh, this);
    notice_->setObjectName("stockHistoryNotice");
    noticeHolder_->addWidget(notice_);
    // Remembers what this notice was built from; without it each render() would build another.
    noticeFor_ = s.answers;
    noticeBusy_ = s.busy;
  }
  model_->follow(s.rows);
  empty_->setVisible(s.showsEmpty());
  spinner_->setVisible(s.busy);
  error_->setVisible(s.error.has_value());
  // Emptied when the error clears, so no old message is left in the hidden label.
  error_->setText(s.error.value_or(QString()));
  retry_->setVisible(s.error.has_value());
  more_->setVisible(s.showsMore());
}
