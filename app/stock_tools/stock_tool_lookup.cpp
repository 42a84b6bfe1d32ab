/*
 * Lets the user search a paged list and pick one row. Typing and the paging buttons act directly
 * on the StockToolLookupState member, whose changed() signal leads to render(). A click stores the
 * matching row and accepts the dialog, and pick() returns that row to its awaiting caller. The
 * list and the state's rows must keep the same order, because a click is resolved by its position
 * alone.
 */
#include "app/stock_tools/stock_tool_lookup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 500;
}  // namespace

// The frame receives 600 - 48 = 552 as its width. The state is a member of the dialog, so it lives
// exactly as long as the dialog does.
StockToolLookup::StockToolLookup(QWidget* context, BusinessApi api, QString kind, QString entity)
    : ModalFrame(context, QStringLiteral("Rechercher"), kWidth - 48),
      state_(std::move(api), std::move(kind), std::move(entity), this) {
  setObjectName("stockToolLookup");
  setFixedHeight(kHeight);
  // The header carries its own title beside the close button.
  titleLabel()->hide();
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Rechercher"), this);
  title->setObjectName("stockToolLookupTitle");
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  header->addWidget(title, 1);
  auto* close = new QPushButton(this);
  close->setObjectName("stockToolLookupClose");
  close->setToolTip(QStringLiteral("Fermer"));
  close->setIcon(shell_icons::icon("close", desktop_ui::desktopMuted(this), 20));
  windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Icon);
  // Rejecting makes pick() return no row.
  connect(close, &QPushButton::clicked, this, &ModalFrame::reject);
  header->addWidget(close);
  body()->addLayout(header);

  search_ = new QLineEdit(this);
  search_->setObjectName("stockToolLookupSearch");
  search_->setPlaceholderText(QStringLiteral("Nom ou référence"));
  search_->addAction(shell_icons::icon("search", desktop_ui::desktopMuted(this), 18), QLineEdit::LeadingPosition);
  // The text goes to the state on each change, including when the field is emptied.
  connect(search_, &QLineEdit::textChanged, &state_, &StockToolLookupState::setSearch);
  body()->addWidget(search_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("stockToolLookupProgress");
  // A range of zero to zero gives a moving bar, as the length of a load is unknown.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body()->addWidget(progress_);

  error_ = new QLabel(this);
  error_->setObjectName("stockToolLookupError");
  // Error text is shown literally, even if it contains tags.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(error_);

  list_ = new QListWidget(this);
  list_->setObjectName("stockToolLookupList");
  list_->setUniformItemSizes(true);
  // The item's position serves as the index into the state's rows, so items must not be sorted or
  // filtered in the widget.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
  body()->addWidget(list_, 1);

  auto* paging = new QHBoxLayout;
  previous_ = new QPushButton(QStringLiteral("Précédent"), this);
  previous_->setObjectName("stockToolLookupPrevious");
  next_ = new QPushButton(QStringLiteral("Suivant"), this);
  next_->setObjectName("stockToolLookupNext");
  windows_desktop_style::setButtonKind(previous_, windows_desktop_style::ButtonKind::Outlined);
  windows_desktop_style::setButtonKind(next_, windows_desktop_style::ButtonKind::Outlined);
  connect(previous_, &QPushButton::clicked, &state_, &StockToolLookupState::previous);
  connect(next_, &QPushButton::clicked, &state_, &StockToolLookupState::next);
  paging->addWidget(previous_, 1);
  paging->addWidget(next_, 1);
  body()->addLayout(paging);

  connect(&state_, &StockToolLookupState::changed, this, &StockToolLookup::render);
  // Stops the state as soon as the dialog finishes, even if the object lives on for a while. The
  // destructor covers a dialog deleted without finishing.
  connect(this, &QDialog::finished, &state_, &StockToolLookupState::close);
  // Runs before the load so that the widgets match the state from the start. The connections above
  // must exist by then, or the load's first changes would not be drawn.
  render();
  search_->setFocus();
  state_.load();
}

// Runs while state_ is still whole, since members are destroyed after this body. close() may
// therefore be called a second time, after the finished signal.
StockToolLookup::~StockToolLookup() { state_.close(); }

void StockToolLookup::render() {
  progress_->setVisible(state_.loading());
  error_->setVisible(state_.error().has_value());
  error_->setText(state_.error().value_or(QString()));
  previous_->setEnabled(state_.canGoPrevious());
  next_->setEnabled(state_.canGoNext());
  // The list is rebuilt only when the rows have a new revision. Changes to the progress bar, error
  // or buttons leave its scroll position and selection alone.
  if (shownRevision_ == state_.rowsRevision()) return;
  shownRevision_ = state_.rowsRevision();
  list_->clear();
  // Each row adds an item, even one without a name, which gets an empty text. Skipping it would
  // shift the later positions and make a click choose the wrong row.
  for (const Json& row : state_.rows()) {
    const Json name = row.value("name", Json());
    list_->addItem(QString::fromStdString(name.is_null() ? std::string() : catalog_cache::textOf(name)));
  }
}

void StockToolLookup::choose(int index) {
  // QListWidget::row() gives -1 for an item it does not hold. The upper bound covers rows that
  // have become fewer than the items shown.
  if (index < 0 || static_cast<std::size_t>(index) >= state_.rows().size()) return;
  // Stored before accept(), because pick() reads it once the dialog has finished.
  chosen_ = state_.rows()[static_cast<std::size_t>(index)];
  accept();
}

QCoro::Task<std::optional<Json>> StockToolLookup::pick(QWidget* context, BusinessApi api, QString kind,
                                                      QString entity) {
  // The dialog can be destroyed during the wait, for example together with its parent window. The
  // guarded pointer then reads null.
  QPointer<StockToolLookup> dialog = new StockToolLookup(context, std::move(api), std::move(kind), std::move(entity));
  const int result = co_await ModalFrame::run(dialog);
  // Null is tested before the result is used, so a vanished dialog gives the same empty answer as
  // a cancelled one.
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  co_return dialog->chosen();
}
