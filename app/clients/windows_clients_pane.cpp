/*
 * Builds the widgets of the client directory and keeps them in step with WindowsClientsPaneState,
 * which holds the data and talks to the service. User actions go one way, from a signal of a
 * widget to a method of the state; the state answers with changed, and refresh() then rewrites the
 * widgets and the whole table from it. A table row carries its own copy of the client map, which
 * its buttons hand to the state or to the owner of the pane. Column widths come from a fixed list,
 * the widest phone number and the visible width, and are worked out again on each fill and resize.
 */
#include "app/clients/windows_clients_pane.h"

#include <algorithm>
#include <iterator>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/clients/clients_widgets.h"
#include "app/data/catalog_cache.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/plain_text.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using clients_widgets::iconButton;
using windows_desktop_style::ButtonKind;

// Below this width the table scrolls sideways instead of squeezing its columns further.
constexpr int kTableMinWidth = 1220;
// Column widths: a positive value is fixed pixels, a negative one a share of the free width.
constexpr double kWidths[] = {45, 35, -1, -1, 100, -1.4, 90, 80, 85, 120, 180};
// The header labels and the cells of fillTable() must match this count: 11 widths stand for 10
// text cells and the last column of buttons.
constexpr int kColumns = sizeof kWidths / sizeof kWidths[0];
// Zero-based index into kWidths and into the cells of fillTable(); moving the phone column means
// changing all three together.
constexpr int kPhoneColumn = 4;

// An absent key, a null and an empty text all give the replacement text, so a cell can show a dash
// or stay blank as its column wants.
QString textOr(const Json& row, const char* key, const QString& empty) {
  const std::string text = catalog_cache::textOf(row.value(key, Json()));
  return text.empty() ? empty : QString::fromStdString(text);
}

// A missing amount shows as a dash, while a zero still goes through the formatter, so the two stay
// distinct on screen.
QString money(const Json& row, const char* key) {
  const Json value = row.value(key, Json());
  if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) return QStringLiteral("—");
  return QString::fromStdString(business_api::amount(value));
}

}  // namespace

// The state is a child of the pane and is deleted with it. The buttons drop the tasks their slots
// start: a QCoro task begins at once and goes on without its handle.
WindowsClientsPane::WindowsClientsPane(BusinessApi api, bool select, bool closable, QString pickLabel,
                                       QWidget* parent)
    : QWidget(parent), state_(new WindowsClientsPaneState(std::move(api), this)), select_(select),
      pickLabel_(std::move(pickLabel)) {
  setObjectName("clients-pane");
  const QColor ink = shell_palette::onSurface(this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  QList<QWidget*> actions;
  if (closable) {
    auto* close = iconButton("clients-close", desktop_ui::icon(desktop_ui::Icon::Close, ink, 20), "Fermer");
    connect(close, &QToolButton::clicked, this, [this]() { emit closeRequested(); });
    actions << close;
  }
  refreshButton_ = iconButton("clients-refresh", desktop_ui::icon(desktop_ui::Icon::Refresh, ink, 20), "Actualiser");
  // Reloads with the current offset and filters, so the user stays on the same page.
  connect(refreshButton_, &QToolButton::clicked, this, [this]() { state_->load(); });
  actions << refreshButton_;
  root->addWidget(business_widgets::businessBar("Clients", actions));

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  root->addWidget(body, 1);

  heading_ = new QLabel(select ? "Choisissez un client à ajouter dans la fiche" : "Clients");
  heading_->setObjectName("clients-heading");
  windows_desktop_style::setTextRole(heading_, windows_desktop_style::TextRole::TitleSmall);
  column->addWidget(heading_);

  retryStore_ = new QPushButton("Réessayer le stockage local");
  retryStore_->setObjectName("clients-retry-store");
  windows_desktop_style::setButtonKind(retryStore_, ButtonKind::Text);
  connect(retryStore_, &QPushButton::clicked, this, [this]() { state_->restore(); });
  column->addWidget(retryStore_, 0, Qt::AlignLeft);

  inputRow_ = new QWidget;
  inputRow_->setObjectName("clients-input-row");
  auto* inputs = new QHBoxLayout(inputRow_);
  inputs->setContentsMargins(0, 0, 0, 0);
  inputs->setSpacing(8);
  // Same order as columnKeys(): the index i ties together the hint, the object name, the input and
  // the text kept in the state.
  const char* hints[] = {"Nom", "Prénom", "Téléphone", "Email"};
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("clients-input-%1").arg(QString::fromStdString(WindowsClientsPaneState::columnKeys()[i])));
    edit->setPlaceholderText(QString::fromUtf8(hints[i]));
    // textEdited is emitted for typing but not for setText(), so the texts that refresh() writes
    // back do not start a new reload.
    connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) { state_->setColumn(i, text); });
    inputs->addWidget(edit, 1);
    inputs_[static_cast<std::size_t>(i)] = edit;
  }
  send_ = iconButton("clients-send", QIcon(), "Ajouter");
  connect(send_, &QToolButton::clicked, this, [this]() { state_->save(); });
  inputs->addWidget(send_);
  cancel_ = iconButton("clients-cancel", desktop_ui::icon(desktop_ui::Icon::Close, ink, 20), "Annuler");
  connect(cancel_, &QToolButton::clicked, this, [this]() { state_->cancelEdit(); });
  inputs->addWidget(cancel_);
  column->addWidget(inputRow_);

  search_ = new QLineEdit;
  search_->setObjectName("clients-search");
  search_->setPlaceholderText("Nom, prénom ou téléphone");
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textEdited, state_, &WindowsClientsPaneState::setSearch);
  column->addWidget(search_);

  progress_ = new QProgressBar;
  progress_->setObjectName("clients-progress");
  // An empty range turns the bar into Qt's moving busy indicator, as the length of a call is not
  // known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  column->addWidget(progress_);

  message_ = new QLabel;
  message_->setObjectName("clients-message");
  // Messages can carry text from the service; plain format keeps Qt from rendering markup in it.
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setStyleSheet("color: #D32F2F;");
  column->addWidget(message_);

  pendingRow_ = new QWidget;
  pendingRow_->setObjectName("clients-pending-row");
  auto* pending = new QHBoxLayout(pendingRow_);
  pending->setContentsMargins(0, 0, 0, 0);
  auto* pendingText = new QLabel("Enregistrement en attente de confirmation.");
  pendingText->setObjectName("clients-pending");
  pending->addWidget(pendingText);
  resume_ = new QPushButton("Reprendre");
  resume_->setObjectName("clients-resume");
  windows_desktop_style::setButtonKind(resume_, ButtonKind::Text);
  // The same slot as the send button: save() finds the pending request and sends that one again
  // rather than building a new one.
  connect(resume_, &QPushButton::clicked, this, [this]() { state_->save(); });
  pending->addWidget(resume_);
  pending->addStretch(1);
  column->addWidget(pendingRow_);

  table_ = new QTableWidget(0, kColumns);
  table_->setObjectName("clients-table");
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Fixed mode leaves the widths to fitColumns(); neither the user nor the header's own stretching
  // changes them.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->verticalHeader()->setDefaultSectionSize(40);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setStyleSheet("QTableWidget { font-size: 13px; } QHeaderView::section { font-size: 12px; }");
  // The flexible columns follow the visible width (it changes when the vertical scroll bar comes and goes).
  table_->viewport()->installEventFilter(this);
  column->addWidget(table_, 1);

  empty_ = new QLabel("Aucun client trouvé.");
  empty_->setObjectName("clients-empty");
  windows_desktop_style::setTextRole(empty_, windows_desktop_style::TextRole::Muted);
  column->addWidget(empty_);

  auto* footer = new QHBoxLayout;
  count_ = new QLabel;
  count_->setObjectName("clients-count");
  footer->addWidget(count_);
  footer->addStretch(1);
  previous_ = new QPushButton("Précédent");
  previous_->setObjectName("clients-previous");
  windows_desktop_style::setButtonKind(previous_, ButtonKind::Outlined);
  connect(previous_, &QPushButton::clicked, state_, &WindowsClientsPaneState::previous);
  next_ = new QPushButton("Suivant");
  next_->setObjectName("clients-next");
  windows_desktop_style::setButtonKind(next_, ButtonKind::Outlined);
  connect(next_, &QPushButton::clicked, state_, &WindowsClientsPaneState::next);
  footer->addWidget(previous_);
  footer->addWidget(next_);
  column->addLayout(footer);

  // Connected before restore() runs, since restore() reports its progress through this signal.
  connect(state_, &WindowsClientsPaneState::changed, this, &WindowsClientsPane::refresh);
  // The first paint shows a state that is not ready yet: the inputs are disabled and the retry
  // button is visible until restore() has read the stored form.
  refresh();
  state_->restore();
}

// The state outlives this body, being deleted later with the other children, so its timer is
// stopped and its running loads made obsolete here.
WindowsClientsPane::~WindowsClientsPane() { state_->stop(); }

// Runs on each changed signal and sets every widget from the state without changing it, so it can
// be called at any moment and more than once.
void WindowsClientsPane::refresh() {
  const WindowsClientsPaneState& s = *state_;
  const QColor ink = shell_palette::onSurface(this);
  const bool pending = s.pending().has_value();
  const bool editing = s.editing().has_value();
  refreshButton_->setEnabled(!s.loading());
  retryStore_->setVisible(!s.ready());
  // The rights come with the last reply, so the row is hidden before the first answer and also
  // offline, where both rights are false.
  inputRow_->setVisible(s.canAdd() || s.canEdit());
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    QLineEdit* edit = inputs_[i];
    // Writing an equal text would still move the cursor to the end while the user types in the
    // middle, so only a real difference is written.
    if (edit->text() != s.column(static_cast<int>(i))) edit->setText(s.column(static_cast<int>(i)));
    // A pending request is frozen, so typing could not change what will be sent; the inputs stay
    // locked until it is settled.
    edit->setEnabled(!s.busy() && !pending && s.ready());
  }
  send_->setToolTip(editing ? "Enregistrer" : "Ajouter");
  send_->setAccessibleName(send_->toolTip());
  send_->setIcon(clients_widgets::icon(editing ? clients_widgets::Glyph::Save : clients_widgets::Glyph::Add, ink));
  // The right that counts depends on the form: with can_add but not can_edit, a new client can be
  // sent but an opened one cannot.
  send_->setEnabled(!s.loading() && !pending && s.ready() && (editing ? s.canEdit() : s.canAdd()));
  cancel_->setVisible(editing);
  cancel_->setEnabled(!s.loading());
  search_->setEnabled(!s.busy());
  if (search_->text() != s.search()) search_->setText(s.search());
  progress_->setVisible(s.loading());
  message_->setText(s.message());
  message_->setVisible(!s.message().isEmpty());
  pendingRow_->setVisible(pending);
  resume_->setEnabled(!s.loading());
  fillTable();
  // Waits for the end of the load, so an empty table does not claim that nothing was found while
  // the answer is still on its way.
  empty_->setVisible(s.rows().empty() && !s.loading());
  count_->setText(QString::number(s.count()) + " client(s)");
  previous_->setEnabled(s.canGoPrevious());
  next_->setEnabled(s.canGoNext());
}

// Rebuilds the table from the rows of the state. The table owns its items and cell widgets and
// disposes of the old ones when new ones are set in their place.
void WindowsClientsPane::fillTable() {
  const WindowsClientsPaneState& s = *state_;
  const QString currency = s.currency();
  table_->setHorizontalHeaderLabels({"Id", "S", "Nom", "Prénom", "Téléphone", "Email", "Dépôt " + currency,
                                     "Dépôt USD", "Max crédit", "Dettes", ""});
  const Json& rows = s.rows();
  table_->setRowCount(static_cast<int>(rows.size()));
  const QString dash = QStringLiteral("—");
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Json& row = rows[static_cast<std::size_t>(r)];
    QStringList cells = {textOr(row, "id", ""), textOr(row, "idcomp", dash), textOr(row, "nom", ""),
                         textOr(row, "prenom", ""), textOr(row, "telephone", ""), textOr(row, "email", dash)};
    // Offline the four money columns show dashes, whatever the stored client holds, because a
    // stored balance may be out of date.
    if (s.offline()) {
      cells << dash << dash << dash << dash;
    } else {
      cells << money(row, "compteclient") << money(row, "compteclientus") << money(row, "credit")
            << money(row, "debt_base") + " " + currency + " / " + money(row, "debt_usd") + " USD";
    }
    // Fills columns 0 to 9; the last one gets a widget instead of an item.
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setToolTip(plain_text::toolTip(cells[c]));
      table_->setItem(r, c, item);
    }
    table_->setCellWidget(r, kColumns - 1, actionsCell(r));
  }
  // Measured once the new items are in place, since it asks the model for their sizes, and before
  // fitColumns(), which uses the result.
  phoneWidth_ = phoneWidth();
  fitColumns();
}

int WindowsClientsPane::phoneWidth() const {
  // A phone is read whole or not at all: its column grows to the widest one
  // (a name or an address may be elided, a number may not).
  table_->ensurePolished();
  // Describes a cell roughly as the view does when painting, so that the delegate's size hint
  // includes its own margins and the table's font rather than the bare text length.
  QStyleOptionViewItem option;
  option.initFrom(table_->viewport());
  option.font = table_->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.widget = table_;
  option.features = QStyleOptionViewItem::HasDisplay;
  int widest = static_cast<int>(kWidths[kPhoneColumn]);
  // Null unless a delegate was set for this column; the general one of the table then does the
  // measuring.
  QAbstractItemDelegate* delegate = table_->itemDelegateForColumn(kPhoneColumn);
  if (!delegate) delegate = table_->itemDelegate();
  for (int r = 0; r < table_->rowCount(); ++r) {
    const QModelIndex index = table_->model()->index(r, kPhoneColumn);
    // Starts from the usual 100 pixels and keeps 2 spare: a hint of 118 gives 120, a hint of 90
    // leaves 100.
    widest = std::max(widest, delegate->sizeHint(option, index).width() + 2);
  }
  return widest;
}

// The returned widget has no parent yet; setCellWidget() in fillTable() takes it over. Its buttons
// are named after the row's place on the page, not after the client's id.
QWidget* WindowsClientsPane::actionsCell(int row) {
  const WindowsClientsPaneState& s = *state_;
  auto* cell = new QWidget;
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(4, 0, 4, 0);
  line->setSpacing(4);
  // A copy, captured by the buttons below, so a click still carries the client that was shown even
  // if the rows of the state have been replaced.
  const Json rowMap = s.rows()[static_cast<std::size_t>(row)];
  if (s.canEdit()) {
    auto* edit = iconButton(QString("clients-edit-%1").arg(row),
                            clients_widgets::icon(clients_widgets::Glyph::Edit, shell_palette::primary(this)),
                            "Modifier le client");
    edit->setEnabled(!s.loading());
    connect(edit, &QToolButton::clicked, this, [this, rowMap]() { state_->edit(rowMap); });
    line->addWidget(edit);
  }
  // Picking depends on the mode of the pane and not on the rights, so a client can also be picked
  // from the offline list.
  if (select_) {
    auto* pick = new QPushButton(pickLabel_);
    pick->setObjectName(QString("clients-pick-%1").arg(row));
    windows_desktop_style::setButtonKind(pick, ButtonKind::Text);
    pick->setEnabled(!s.loading());
    connect(pick, &QPushButton::clicked, this, [this, rowMap]() { emit picked(rowMap); });
    line->addWidget(pick);
  }
  line->addStretch(1);
  return cell;
}

// Gives the fixed columns their pixels and splits the rest by shares. At 1220 pixels with a phone
// width of 100, the fixed columns take 735, leaving 485 for 3.4 shares: about 142.6 each, so 142
// for each name and 199 for the email. A phone width of 120 leaves 465, so 136 and 191.
void WindowsClientsPane::fitColumns() {
  const int total = std::max(kTableMinWidth, table_->viewport()->width());
  double widths[kColumns];
  std::copy(std::begin(kWidths), std::end(kWidths), widths);
  // phoneWidth_ is 0 until the first fill, and the usual width then holds.
  widths[kPhoneColumn] = std::max<double>(widths[kPhoneColumn], phoneWidth_);
  double fixed = 0, shares = 0;
  for (double w : widths) (w > 0 ? fixed : shares) += w > 0 ? w : -w;
  // Very wide phones can push the fixed part past the total; the flexible columns then shrink to
  // nothing instead of getting a negative width.
  const double unit = std::max(0.0, (total - fixed) / shares);
  for (int c = 0; c < kColumns; ++c)
    table_->setColumnWidth(c, static_cast<int>(widths[c] > 0 ? widths[c] : -widths[c] * unit));
}

// The resize is only observed: the base result is returned, so the viewport still handles the
// event itself.
bool WindowsClientsPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
  return QWidget::eventFilter(watched, event);
}

// One change of size may fit the columns both here and through the viewport; the second run gives
// the same widths for the same viewport.
void WindowsClientsPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitColumns();
}
