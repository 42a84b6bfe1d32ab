/*
 * Builds and redraws the dialog for three kinds of body: the trash list, the image grid, or an
 * export form made by a registered factory. StockActionDialogState holds the data and runs the
 * actions; clicks call its methods, and its changed signal brings control back to render(), which
 * updates the fixed widgets and rebuilds the list when needed. The widgets of other modes stay
 * null, so render() tests them before use. The cross, the button, Escape and the window's own
 * close all go through closeDialog(), which refuses while the state is busy.
 */
#include "app/stock/stock_action_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/stock/stock_window.h"
#include "app/stock/stock_windows.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using store_record::member;
using windows_desktop_style::ButtonKind;

constexpr int kCardWidth = 230;
constexpr int kCardHeight = 220;
constexpr int kGap = 12;

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

void clear(QWidget* holder) {
  // Later: the button that asked for this may be among them.
  for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Hidden at once, since deletion waits for the event loop and the old rows would otherwise
    // show beside the new ones.
    child->hide();
    child->deleteLater();
  }
  // Deleted right away, unlike the children: a widget takes one layout, and the caller creates the
  // next one immediately after. Deleting a layout leaves the widgets it arranged alone.
  delete holder->layout();
}

}  // namespace

StockActionDialog::StockActionDialog(StockActionArgs args, QWidget* parent) : QWidget(parent) {
  setObjectName("stockActionDialog");
  state_ = new StockActionDialogState(args.api, args.mode, args.product, args.products, this);
  state_->host = std::make_shared<WidgetScreenHost>(this, args.api);
  // The callback sits in the state and may run late; the QPointer turns into null if the dialog is
  // gone, so no dangling parent is passed on.
  QPointer<StockActionDialog> self(this);
  state_->chooseFile = [self](windows_stock_actions::FileDialogRequest request) {
    return windows_stock_actions::stockFileDialog(std::move(request), self);
  };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QFrame(this);
  header->setObjectName("stockActionHeader");
  auto* band = new QHBoxLayout(header);
  band->setContentsMargins(20, 12, 12, 12);
  auto* title = new QLabel(state_->title(), header);
  title->setObjectName("stockActionTitle");
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  band->addWidget(title, 1);
  cross_ = new QToolButton(header);
  cross_->setObjectName("stockActionCross");
  cross_->setIcon(shell_icons::icon("close", palette().color(QPalette::WindowText)));
  cross_->setToolTip(QStringLiteral("Fermer"));
  connect(cross_, &QToolButton::clicked, this, &StockActionDialog::closeDialog);
  band->addWidget(cross_);
  root->addWidget(header);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("stockActionProgress");
  // A range of 0 to 0 makes Qt show a moving busy bar with no percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  root->addWidget(progress_);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(20, 8, 20, 12);
  column->setSpacing(8);
  root->addLayout(column, 1);
  error_ = new QLabel(this);
  error_->setObjectName("stockActionError");
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  column->addWidget(error_);

  const QString mode = state_->mode();
  if (mode == "trash") {
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName("stockTrashSearch");
    search_->setPlaceholderText(QStringLiteral("Rechercher dans la corbeille"));
    search_->addAction(shell_icons::icon("search", palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    // Typing just stores the text; the search runs on Return or on the arrow button.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->search = t; });
    connect(search_, &QLineEdit::returnPressed, this, [this] { state_->load(false); });
    row->addWidget(search_, 1);
    submit_ = new QToolButton(this);
    submit_->setObjectName("stockTrashSubmit");
    submit_->setIcon(shell_icons::icon("arrow_forward", palette().color(QPalette::WindowText)));
    connect(submit_, &QToolButton::clicked, this, [this] { state_->load(false); });
    row->addWidget(submit_);
    column->addLayout(row);
  } else if (mode == "images") {
    choose_ = new QPushButton(QStringLiteral("Choisir une image"), this);
    choose_->setObjectName("stockImageChoose");
    windows_desktop_style::setButtonKind(choose_, ButtonKind::Filled);
    connect(choose_, &QPushButton::clicked, this, [this] { state_->upload(); });
    column->addWidget(choose_, 0, Qt::AlignLeft);
  }
  if (state_->listMode()) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("stockActionScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    list_->setObjectName("stockActionList");
    // The scroll area takes ownership of list_, which is why it was created without a parent.
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);
    // Shares the space with scroll_: both have stretch 1 and render() shows one of the two at a
    // time.
    empty_ = new QLabel(mode == "trash" ? QStringLiteral("Aucun résultat.")
                                        : QStringLiteral("Aucune image. JPG, PNG, WEBP ou GIF · 2 Mo maximum."),
                        this);
    empty_->setObjectName("stockActionEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    windows_desktop_style::setTextRole(empty_, windows_desktop_style::TextRole::Muted);
    column->addWidget(empty_, 1);
    if (mode == "trash") {
      more_ = new QPushButton(QStringLiteral("Afficher la suite"), this);
      more_->setObjectName("stockTrashMore");
      windows_desktop_style::setButtonKind(more_, ButtonKind::Text);
      connect(more_, &QPushButton::clicked, this, [this] { state_->load(true); });
      column->addWidget(more_, 0, Qt::AlignHCenter);
    }
  } else {
    const StockWindowFactories factories = stock_windows::registry();
    StockActionArgs exportArgs = args;
    // Without a registered export factory an empty widget takes the place, so the dialog still
    // opens and can be closed.
    QWidget* form = factories.exportForm ? factories.exportForm(std::move(exportArgs)) : new QWidget;
    form->setParent(this);
    column->addWidget(form, 1);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_ = new QPushButton(QStringLiteral("Fermer"), this);
  close_->setObjectName("stockActionClose");
  windows_desktop_style::setButtonKind(close_, ButtonKind::Text);
  connect(close_, &QPushButton::clicked, this, &StockActionDialog::closeDialog);
  buttons->addWidget(close_);
  column->addLayout(buttons);

  // Connected before load() below, so that changes reported during loading reach render(). The
  // direct render() call sets the first look, and is the one the export mode relies on since it
  // loads no list.
  connect(state_, &StockActionDialogState::changed, this, &StockActionDialog::render);
  render();
  if (state_->listMode()) state_->load(false);
}

// The state is told first because eventFilter() holds back a Close event as long as isOpen() is
// true; closing the window before that would be caught and sent back here. The value handed over
// tells the opener whether something changed.
void StockActionDialog::closeDialog() {
  if (state_->busy) return;
  state_->closeDialog();
  stock_window::closeWith(this, Json(state_->changedFlag));
}

void StockActionDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's own Escape and close would give no value: they go through
  // the close controls' rule instead.
  if (!filtered_ && window() != this) {
    window()->installEventFilter(this);
    filtered_ = true;
  }
}

// Returning true swallows the event, so Escape does nothing further even when closeDialog()
// refuses because the state is busy. A Close event is ignored while the state is open and passes
// through once it is not.
bool StockActionDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window()) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      closeDialog();
      return true;
    }
    if (event->type() == QEvent::Close && state_->isOpen()) {
      event->ignore();
      closeDialog();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StockActionDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The number of columns depends on the width. The trash list needs no such step, as its box
  // layout stretches the rows by itself.
  if (state_->mode() == "images") renderImages();
}

// Can run at any time and any number of times, as it sets each widget from the state rather than
// from its previous look. Loading blocks a new search or the next page; busy blocks closing and
// uploading.
void StockActionDialog::render() {
  const StockActionDialogState& s = *state_;
  progress_->setVisible(s.loading || s.busy);
  error_->setVisible(s.error.has_value());
  error_->setText(s.error.value_or(QString()));
  cross_->setEnabled(!s.busy);
  close_->setEnabled(!s.busy);
  if (submit_) submit_->setEnabled(!s.loading);
  if (choose_) choose_->setEnabled(!s.busy);
  if (more_) {
    more_->setVisible(s.more);
    more_->setEnabled(!s.loading);
  }
  if (empty_) {
    // While loading, the list area stays visible even with no rows, so the "nothing found" text
    // does not appear before the answer is in.
    const bool none = s.rows.empty() && !s.loading;
    empty_->setVisible(none);
    // scroll_ is created together with empty_, so the one null check covers both.
    scroll_->setVisible(!none);
  }
  if (state_->mode() == "trash") renderTrash();
  if (state_->mode() == "images") renderImages();
}

void StockActionDialog::renderTrash() {
  const StockActionDialogState& s = *state_;
  // Skips the rebuild if nothing it draws has changed. busy is compared too because the restore
  // buttons get their enabled state when built. The layout is null until the first build, which
  // forces that one.
  if (shownRows_ == s.rows && shownBusy_ == s.busy && list_->layout()) return;
  shownRows_ = s.rows;
  shownBusy_ = s.busy;
  clear(list_);
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const Json& row : s.rows) {
    auto* line = new QFrame(list_);
    line->setObjectName("stockTrashRow");
    line->setStyleSheet("QFrame#stockTrashRow { border-bottom: 1px solid rgba(127,127,127,0.25); }");
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 8, 4, 8);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(text(member(row, "name")), line);
    name->setObjectName("stockTrashName");
    name->setStyleSheet("font-weight: 600;");
    texts->addWidget(name);
    auto* sub = new QLabel(text(member(row, "code")) + QStringLiteral(" · ") + text(member(row, "category")), line);
    windows_desktop_style::setTextRole(sub, windows_desktop_style::TextRole::Muted);
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    auto* restore = new QPushButton(QStringLiteral("Restaurer"), line);
    restore->setObjectName("stockTrashRestore");
    restore->setIcon(shell_icons::icon("history", palette().color(QPalette::ButtonText)));
    windows_desktop_style::setButtonKind(restore, ButtonKind::Outlined);
    restore->setEnabled(!s.busy);
    // The row is captured by value: the state's rows may be replaced before the click, and a
    // reference would then dangle.
    connect(restore, &QPushButton::clicked, this, [this, row] { state_->restore(row); });
    h->addWidget(restore);
    column->addWidget(line);
  }
  // Takes the spare height so that a few rows stay at the top instead of spreading out.
  column->addStretch(1);
}

void StockActionDialog::renderImages() {
  const StockActionDialogState& s = *state_;
  if (!list_) return;
  // One gap is added to the width because the last card has none after it. Three cards need 3 *
  // 230 + 2 * 12 = 714: a width of 714 gives 726 / 242 = 3, and 713 gives 2. The minimum of 1 also
  // protects the division by columns below when the area is very narrow.
  const int columns = std::max(1, (scroll_->viewport()->width() + kGap) / (kCardWidth + kGap));
  // Resizing calls this often, so a new width with the same number of columns keeps the cards and
  // avoids decoding and scaling the pictures again.
  if (shownRows_ == s.rows && shownBusy_ == s.busy && shownColumns_ == columns && list_->layout()) return;
  shownRows_ = s.rows;
  shownBusy_ = s.busy;
  shownColumns_ = columns;
  clear(list_);
  auto* grid = new QGridLayout(list_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kGap);
  grid->setVerticalSpacing(kGap);
  int i = 0;
  for (const Json& image : s.rows) {
    auto* card = new QFrame(list_);
    card->setObjectName("stockImageCard");
    card->setFixedSize(kCardWidth, kCardHeight);
    card->setStyleSheet("QFrame#stockImageCard { border: 1px solid rgba(127,127,127,0.3); border-radius: 10px; }");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 6);
    auto* picture = new QLabel(card);
    picture->setObjectName("stockImagePicture");
    picture->setAlignment(Qt::AlignCenter);
    // 214 by 160: the 16 matches the card's left and right margins, and the 60 leaves room for the
    // vertical margins and the button row. It must be set before the scaling below, which reads
    // this size.
    picture->setFixedSize(kCardWidth - 16, kCardHeight - 60);
    // The picture is fitted inside the label with its proportions kept, so 1000 by 500 becomes 214
    // by 107; smaller pictures are enlarged in the same way. An image that gives no picture still
    // gets its card, so it can be deleted.
    if (auto decoded = StockActionDialogState::picture(image))
      picture->setPixmap(QPixmap::fromImage(decoded->scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
      picture->setText(QStringLiteral("Image indisponible"));
    v->addWidget(picture);
    auto* h = new QHBoxLayout;
    const bool main = StockActionDialogState::primary(image);
    auto* primary = new QPushButton(main ? QStringLiteral("Image principale") : QStringLiteral("Définir principale"), card);
    primary->setObjectName("stockImagePrimary");
    windows_desktop_style::setButtonKind(primary, ButtonKind::Text);
    // On the main image the button is disabled and serves as a label.
    primary->setEnabled(!main && !s.busy);
    connect(primary, &QPushButton::clicked, this, [this, image] { state_->makePrimary(image); });
    h->addWidget(primary, 1);
    auto* remove = new QToolButton(card);
    remove->setObjectName("stockImageDelete");
    remove->setIcon(shell_icons::icon("close", QColor(0xC6, 0x28, 0x28)));
    remove->setToolTip(QStringLiteral("Supprimer l’image"));
    remove->setEnabled(!s.busy);
    connect(remove, &QToolButton::clicked, this, [this, image] { state_->confirmDelete(image); });
    h->addWidget(remove);
    v->addLayout(h);
    // Fills row by row: with 3 columns, the card at index 4 goes to row 1, column 1.
    grid->addWidget(card, i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
    ++i;
  }
  // The stretch goes to a row below the last card: 5 cards in 3 columns end in row 1 and row 2
  // stretches. With 6 cards it is row 3, and row 2 stays empty. Together with the extra column
  // after the last one, this keeps the cards packed at the top left.
  grid->setRowStretch(i / columns + 1, 1);
  grid->setColumnStretch(columns, 1);
}
