/*
 * A modal form for one logistics record, laid out from the list of controls that its state object
 * supplies. Edits go from the widgets into the state, and the state's changed signal leads back to
 * render(), which refreshes the buttons, the error and what is enabled. The fields are built again
 * only when the material type or the lock differs from the last build. Saving is the state's work:
 * its accepted signal closes the dialog, and run() turns that into true for the caller.
 */
#include "app/stock_tools/logistics_editor.h"

#include <algorithm>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QVBoxLayout>

#include "app/stock_tools/logistics_editor_state.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using windows_desktop_style::ButtonKind;

// Sizes are taken from the whole window around the context widget, not from the widget itself;
// without a context a window of 1280 by 720 is assumed.
int windowWidth(QWidget* context) {
  if (context && context->window()) return context->window()->width();
  return 1280;
}
int windowHeight(QWidget* context) {
  if (context && context->window()) return context->window()->height();
  return 720;
}

QLabel* fieldLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::BodySmall);
  return label;
}

}  // namespace

LogisticsEditor::LogisticsEditor(QWidget* context, std::optional<Json> record, LogisticsSend send, bool use)
    : ModalFrame(context, QString(), std::min(use ? 570 : 1080, std::max(320, windowWidth(context) - 96))) {
  setObjectName("logisticsEditor");
  state_ = new LogisticsEditorState(std::move(record), std::move(send), use, this);
  setTitleText(state_->title());
  // Must stay the same expression as the width given to ModalFrame, since build() sizes the
  // controls from it. A window of 800 px gives 704 and four columns, one of 700 px gives 604 and
  // two. With `use` there is a single column and at most 570 px.
  width_ = std::min(use ? 570 : 1080, std::max(320, windowWidth(context) - 96));
  columns_ = use ? 1 : (width_ >= 700 ? 4 : 2);

  close_ = new QPushButton(this);
  close_->setObjectName("logisticsEditorClose");
  close_->setToolTip(QStringLiteral("Fermer"));
  close_->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 20));
  windows_desktop_style::setButtonKind(close_, ButtonKind::Icon);
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(close_);
  body()->insertLayout(0, top);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  form_ = new QWidget;
  scroll->setWidget(form_);
  auto* formColumn = new QVBoxLayout(form_);
  formColumn->setContentsMargins(0, 0, 0, 0);
  formColumn->setSpacing(18);
  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(14);
  grid_->setVerticalSpacing(18);
  formColumn->addLayout(grid_);
  formColumn->addStretch(1);
  body()->addWidget(scroll, 1);

  error_ = new QLabel;
  error_->setObjectName("logisticsEditorError");
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(error_);
  save_ = new QPushButton(this);
  save_->setObjectName("logisticsEditorSave");
  windows_desktop_style::setButtonKind(save_, ButtonKind::Filled);
  body()->addWidget(save_, 0, Qt::AlignRight);

  LogisticsEditorState* s = state_;
  connect(save_, &QPushButton::clicked, this, [s] { s->save(); });
  connect(state_, &LogisticsEditorState::changed, this, &LogisticsEditor::render);
  connect(state_, &LogisticsEditorState::accepted, this, &QDialog::accept);
  // At most nine tenths of the window's height: in a window 720 px high the limit is 648, so the
  // full form opens at 648 instead of 700, and the `use` form at 600.
  setMaximumHeight(windowHeight(context) * 9 / 10);
  resize(width(), std::min(windowHeight(context) * 9 / 10, use ? 600 : 700));
  // The grid is still empty, so this first call also builds the fields.
  render();
}

// False while a save is running, the same time during which render() disables the close button.
bool LogisticsEditor::mayDismiss() const { return !state_->saving(); }

// True only if the state accepted the save; closing the dialog gives false. The arguments are
// taken by value and `context` is not used after the wait, so the caller need not keep anything
// alive for it.
QCoro::Task<bool> LogisticsEditor::run(QWidget* context, std::optional<Json> record, LogisticsSend send, bool use) {
  auto* dialog = new LogisticsEditor(context, std::move(record), std::move(send), use);
  const int result = co_await ModalFrame::run(dialog);
  co_return result == QDialog::Accepted;
}

void LogisticsEditor::build() {
  // Remembers what this layout was built for; render() compares both values to decide whether to
  // build again.
  builtType_ = state_->materialType();
  builtLocked_ = state_->locked();
  while (QLayoutItem* item = grid_->takeAt(0)) {
    // Deleted later and not at once, because a rebuild may start inside a handler of one of these
    // widgets, such as the type box. takeAt() hands over only the layout item, so that is deleted
    // here.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  LogisticsEditorState* s = state_;
  const bool editable = s->editable();
  // The 14 px is the grid's horizontal spacing and has to change with it. 1080 px in four columns
  // gives (1080 - 42) / 4 = 259 px each.
  const int controlWidth = (width_ - 14 * (columns_ - 1)) / columns_;
  int cell = 0;
  // Fills the grid from left to right, with `cell` counting grid places. A widget that doesn't fit
  // in the rest of its row moves to the next one: in four columns, a span of 4 at cell 1 skips to
  // cell 4, which is row 1, column 0. No span may be larger than columns_.
  auto place = [&](QWidget* w, int span = 1) {
    if (cell % columns_ + span > columns_) cell += columns_ - cell % columns_;
    grid_->addWidget(w, cell / columns_, cell % columns_, 1, span, Qt::AlignTop);
    cell += span;
  };
  if (s->showsTypeChoice()) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->addWidget(fieldLabel(QStringLiteral("Type de matériel")));
    auto* type = new QComboBox;
    type->setObjectName("logisticsEditorType");
    type->addItems(LogisticsEditorState::materialTypes());
    type->setCurrentIndex(s->materialType());
    type->setFixedWidth(240);
    type->setEnabled(editable);
    // activated fires only when the user picks an entry, so setting the index above does not write
    // back to the state.
    connect(type, &QComboBox::activated, this, [s](int index) { s->setMaterialType(index); });
    column->addWidget(type);
    row->addLayout(column);
    auto* help = new QLabel(QStringLiteral("Utilisé une seule fois : gant, bouteille d’eau…\nUtilisé plusieurs fois : "
                                           "table, chaise, véhicule…"));
    windows_desktop_style::setTextRole(help, windows_desktop_style::TextRole::Muted);
    row->addWidget(help, 1);
    place(box, columns_);
  }
  for (const auto& control : s->controls()) {
    auto* box = new QWidget;
    box->setFixedWidth(controlWidth);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(fieldLabel(control.label));
    // A copy, because the handlers below outlive this loop and the list it walks.
    const std::string field = control.field;
    if (control.kind == LogisticsEditorState::Control::Condition) {
      auto* condition = new QComboBox;
      condition->setObjectName("logisticsEditorCondition");
      condition->addItems(LogisticsEditorState::conditions());
      // A condition outside 0 to 5 is shown as the nearest end, so 7 shows entry 5. The state
      // keeps its own value until the user picks an entry.
      condition->setCurrentIndex(std::clamp(s->condition(), 0, 5));
      condition->setEnabled(editable);
      connect(condition, &QComboBox::activated, this, [s](int index) { s->setCondition(index); });
      column->addWidget(condition);
    } else if (control.kind == LogisticsEditorState::Control::Expiry) {
      auto* row = new QHBoxLayout;
      auto* edit = new QLineEdit(s->text(field));
      edit->setObjectName("logisticsEditor_expiry");
      // The date can't be typed; it changes only through the two buttons, which keeps the text in
      // the format that pickExpiry() reads back.
      edit->setReadOnly(true);
      edit->setEnabled(editable);
      auto* pick = new QPushButton;
      pick->setObjectName("logisticsEditorExpiryPick");
      pick->setIcon(desktop_ui::icon(desktop_ui::Icon::Calendar, desktop_ui::desktopMuted(this), 18));
      windows_desktop_style::setButtonKind(pick, ButtonKind::Icon);
      pick->setEnabled(editable);
      auto* clear = new QPushButton;
      clear->setObjectName("logisticsEditorExpiryClear");
      clear->setToolTip(QStringLiteral("Sans expiration"));
      clear->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 18));
      windows_desktop_style::setButtonKind(clear, ButtonKind::Icon);
      clear->setEnabled(editable);
      // Guarded, because a rebuild can delete the field while the day picker is still open.
      QPointer<QLineEdit> target(edit);
      connect(clear, &QPushButton::clicked, this, [s, target] {
        s->setText("expiry", QString());
        if (target) target->clear();
      });
      connect(pick, &QPushButton::clicked, this, [this, target] { pickExpiry(target); });
      row->addWidget(edit, 1);
      row->addWidget(pick);
      row->addWidget(clear);
      column->addLayout(row);
    } else if (control.lines > 1) {
      auto* edit = new QPlainTextEdit(s->text(field));
      edit->setObjectName(QString::fromStdString("logisticsEditor_" + field));
      // 22 px per line plus 14 px: three lines give 80 px.
      edit->setFixedHeight(control.lines * 22 + 14);
      edit->setEnabled(editable);
      // textChanged also fires for changes made by code, but the first text was set before this
      // connection. The raw `edit` is fine to capture because the connection ends with the widget
      // that sends the signal.
      connect(edit, &QPlainTextEdit::textChanged, this, [s, edit, field] { s->setText(field, edit->toPlainText()); });
      column->addWidget(edit);
    } else {
      auto* edit = new QLineEdit(s->text(field));
      edit->setObjectName(QString::fromStdString("logisticsEditor_" + field));
      // A hint for input methods, not a validator: what is typed on a keyboard reaches the state
      // as it is.
      if (control.numeric) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      edit->setEnabled(editable);
      connect(edit, &QLineEdit::textEdited, this, [s, field](const QString& text) { s->setText(field, text); });
      column->addWidget(edit);
    }
    place(box);
  }
}

// Opens the day picker on the stored date, or on today when that is empty or unreadable, and
// offers days from 2000 to 2100. The click handler doesn't wait for it, so both the dialog and the
// field may be gone when a day comes back.
QCoro::Task<void> LogisticsEditor::pickExpiry(QPointer<QLineEdit> target) {
  QPointer<LogisticsEditor> self(this);
  QDate start = QDate::fromString(state_->text("expiry"), Qt::ISODate);
  if (!start.isValid()) start = QDate::currentDate();
  const std::optional<QDate> chosen = co_await desktop_ui::pickDay(this, "logisticsExpiryPicker", "logisticsExpiryCalendar",
                                                                  start, QDate(2000, 1, 1), QDate(2100, 1, 1));
  // Check `self` before touching any member after the wait. No chosen day leaves the stored date
  // as it was.
  if (!self || !chosen) co_return;
  state_->setText("expiry", chosen->toString(Qt::ISODate));
  // The state gets the date even if the field was replaced meanwhile.
  if (target) target->setText(state_->text("expiry"));
}

// Brings the dialog in line with the state; runs once at the end of the constructor and then on
// each changed signal. Field contents are not rewritten here, so a value changed in the state by
// other means shows only after a build().
void LogisticsEditor::render() {
  const LogisticsEditorState& s = *state_;
  // Building only when needed keeps the focus and the cursor in place while the user types.
  if (builtType_ != s.materialType() || builtLocked_ != s.locked() || grid_->count() == 0) build();
  const bool editable = s.editable();
  // Labels are left out so that they don't turn grey. The save and close buttons sit outside form_
  // and are handled below.
  for (QWidget* w : form_->findChildren<QWidget*>())
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QPushButton*>(w))
      w->setEnabled(editable);
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  save_->setText(s.buttonText());
  // Depends on saving alone, not on `editable`; it blocks a second click while the first save is
  // running.
  save_->setEnabled(!s.saving());
  close_->setEnabled(!s.saving());
}
