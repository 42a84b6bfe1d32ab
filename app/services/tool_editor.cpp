/*
 * Builds the editor's widgets around a ToolEditorState, which owns the values. User input goes to
 * the state through signal connections; the state emits changed, and render() copies its texts,
 * status, error and busy flag back to the widgets. When the state needs a record, a day or a time,
 * it calls hooks that the constructor fills with dialogs. A queued save emits finished, which
 * accepts the dialog and makes open() return true.
 */
#include "app/services/tool_editor.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"

namespace {

QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  // Plain text keeps a caption with markup characters from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

}  // namespace

// The base class is initialised before state_, so ModalFrame reads the title before it is moved
// away. The api is copied into the state, not moved, because the pickLookup hook below captures it
// too.
ToolEditor::ToolEditor(QWidget* context, BusinessApi api, QString kind, QString title, Json meta, Json record,
                       QString operation)
    : ModalFrame(context, title, kWidth),
      state_(api, std::move(kind), std::move(title), std::move(meta), std::move(record), std::move(operation), this) {
  setObjectName("toolEditor");
  auto* scroll = new QScrollArea;
  scroll->setObjectName("toolEditorScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  // Without a form there is just a sentence to confirm: status_ and note_ stay null and the field
  // maps stay empty, which render() allows for.
  if (!state_.form()) {
    auto* sentence = new QLabel(ToolEditorState::confirmation(state_.kind(), state_.operation()));
    sentence->setObjectName("toolEditorConfirmation");
    sentence->setWordWrap(true);
    column->addWidget(sentence);
  } else {
    column->addWidget(lookupRow("client_id", "Client / patient", "client"));
    column->addWidget(lookupRow("product_id", "Prestation", "product"));
    column->addWidget(lookupRow("responsible_id", "Responsable", "responsible"));
    column->addWidget(dateField("start", "Début"));
    column->addWidget(dateField("end", "Fin"));
    column->addWidget(caption("Statut"));
    status_ = new QComboBox;
    status_->setObjectName("toolEditorStatus");
    for (const QString& label : ToolEditorState::statusLabels()) status_->addItem(label);
    // activated fires on a user's choice but not on setCurrentIndex(), so render() can set the
    // index without calling setChoice() again and looping.
    connect(status_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { state_.setChoice("status", index); });
    column->addWidget(status_);
    inputs_.push_back(status_);
    column->addWidget(caption("Description / notes"));
    note_ = new QPlainTextEdit;
    note_->setObjectName("toolEditorNote");
    // The text is set before textChanged is connected, so filling the field does not count as an
    // edit.
    note_->setPlainText(state_.text("note"));
    // Room for three lines plus 16 pixels: a line spacing of 17 gives 67.
    note_->setFixedHeight(note_->fontMetrics().lineSpacing() * 3 + 16);
    // Each keystroke runs render() through changed. render() must not write the note back, as that
    // would move the cursor and fire textChanged again.
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { state_.setText("note", note_->toPlainText()); });
    column->addWidget(note_);
    inputs_.push_back(note_);
  }
  column->addStretch(1);
  scroll->setWidget(content);
  scroll->setMinimumHeight(state_.form() ? 470 : 60);
  body()->addWidget(scroll, 1);

  error_ = new QLabel;
  error_->setObjectName("toolEditorError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  body()->addWidget(error_);
  save_ = new QPushButton;
  save_->setObjectName("toolEditorSave");
  save_->setDefault(true);
  // The task is not awaited here: the outcome comes back through the changed and finished signals.
  connect(save_, &QPushButton::clicked, this, [this] { state_.save(); });
  body()->addWidget(save_);
  body()->addSpacing(12);
  auto* footer = new QLabel(ToolEditorState::kFooter);
  footer->setObjectName("toolEditorFooter");
  footer->setWordWrap(true);
  footer->setStyleSheet("color: #64748b; font-size: 11px;");
  body()->addWidget(footer);

  // Until these hooks are filled, the state's lookup() and pickDateTime() return without doing
  // anything.
  state_.hooks.pickLookup = [this, api](QString entity) {
    return StockToolLookup::pick(this, api, state_.kind(), std::move(entity));
  };
  state_.hooks.pickDate = [this](QDate current, QDate first, QDate last) {
    return desktop_ui::pickDay(this, "toolEditorDay", "toolEditorCalendar", current, first, last,
                               QLocale(QLocale::English, QLocale::UnitedStates));
  };
  state_.hooks.pickTime = [this](QTime current) { return pickTime(this, current); };
  connect(&state_, &ToolEditorState::changed, this, &ToolEditor::render);
  connect(&state_, &ToolEditorState::finished, this, &QDialog::accept);
  // The state read its record before changed was connected, so the first display needs a direct
  // call.
  render();
}

// Builds a button with two labels and a chevron laid out inside it. The key names the choice to
// fill in the state, while the entity tells the picker what to search, as with "client_id" and
// "client".
QWidget* ToolEditor::lookupRow(const std::string& key, const QString& label, const QString& entity) {
  auto* button = new QPushButton;
  button->setObjectName(QString("toolEditorLookup-%1").arg(entity));
  // The kit's buttons are one line high; this row holds two.
  button->setStyleSheet("QPushButton { min-height: 46px; max-height: 46px; padding: 0px; }");
  // The button has no text of its own, so a screen reader needs this name.
  button->setAccessibleName(label);
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(12, 6, 12, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = caption(label);
  auto* subtitle = new QLabel;
  subtitle->setObjectName("toolEditorLookupSubtitle");
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setStyleSheet("color: " + desktop_ui::desktopMuted(this).name() + ";");
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(shell_icons::pixmap("chevron_right", desktop_ui::desktopMuted(this), 20, devicePixelRatioF()));
  row->addWidget(chevron);
  // Without this the child widgets would take the mouse events that fall on them, and the button
  // would miss those clicks.
  for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle), static_cast<QWidget*>(chevron)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The key and entity are captured by value because the references end with this call, long
  // before a click.
  connect(button, &QPushButton::clicked, this, [this, key, entity] { state_.lookup(key, entity); });
  lookups_[key] = button;
  subtitles_[key] = subtitle;
  inputs_.push_back(button);
  return button;
}

// The text field is read-only, so a date changes through the pickers alone and keeps the format
// the state writes. Both the field and its icon button start the same pickDateTime().
QWidget* ToolEditor::dateField(const std::string& key, const QString& label) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(caption(label));
  auto* row = new QHBoxLayout;
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromStdString("toolEditorDate-" + key));
  edit->setReadOnly(true);
  // QLineEdit has no clicked signal, so eventFilter() watches for the mouse release and finds the
  // key through dateOf_.
  edit->installEventFilter(this);
  auto* pick = new QToolButton;
  pick->setObjectName(QString::fromStdString("toolEditorPick-" + key));
  pick->setIcon(shell_icons::icon("calendar_month", desktop_ui::desktopMuted(this), 18));
  pick->setToolTip(label);
  connect(pick, &QToolButton::clicked, this, [this, key] { state_.pickDateTime(key); });
  row->addWidget(edit, 1);
  row->addWidget(pick);
  column->addLayout(row);
  dates_[key] = edit;
  dateOf_[edit] = key;
  inputs_.push_back(edit);
  inputs_.push_back(pick);
  return box;
}

bool ToolEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto it = dateOf_.find(watched);
    if (it != dateOf_.end() && !state_.busy()) state_.pickDateTime(it->second);
  }
  // The event is passed on even after a match, so the field and the base class still handle it.
  return ModalFrame::eventFilter(watched, event);
}

// Runs on every change of the state, so it must not call anything that emits changed.
void ToolEditor::render() {
  const bool busy = state_.busy();
  for (auto& [key, subtitle] : subtitles_) subtitle->setText(state_.lookupSubtitle(key));
  for (auto& [key, edit] : dates_) edit->setText(state_.text(key));
  // The status value is also the position in the list. The state limits it at construction to at
  // most 4, the last of the five labels.
  if (status_) status_->setCurrentIndex(static_cast<int>(business_api::number(state_.choice("status"))));
  // Inputs are locked while a save runs, so the form keeps showing what was sent, and they open
  // again if it is refused.
  for (QWidget* input : inputs_) input->setEnabled(!busy);
  error_->setVisible(state_.error().has_value());
  error_->setText(state_.error().value_or(QString()));
  save_->setText(state_.buttonText());
  save_->setEnabled(!busy);
}

QCoro::Task<bool> ToolEditor::open(QWidget* context, BusinessApi api, QString kind, QString title, Json meta,
                                   Json record, QString operation) {
  auto* editor = new ToolEditor(context, std::move(api), std::move(kind), std::move(title), std::move(meta),
                                std::move(record), std::move(operation));
  // Any result other than Accepted, such as a dismissal, gives false.
  const int result = co_await ModalFrame::run(editor);
  co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QTime>> ToolEditor::pickTime(QWidget* parent, QTime current) {
  // The parent can be destroyed while the picker is open and take the dialog with it; QPointer
  // then becomes null.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName("toolEditorTime");
  dialog->setWindowTitle(QStringLiteral("Heure"));
  auto* layout = new QVBoxLayout(dialog);
  // An invalid time starts the field at 00:00.
  auto* edit = new QTimeEdit(current.isValid() ? current : QTime(0, 0));
  edit->setObjectName("toolEditorTimeEdit");
  edit->setDisplayFormat("HH:mm");
  layout->addWidget(edit);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Annuler"));
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  row->addWidget(cancel);
  row->addWidget(ok);
  layout->addLayout(row);
  // open() returns at once, unlike exec(), and the coroutine waits for finished without a nested
  // event loop.
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QTime> chosen;
  // edit is a child of the dialog, so it may be read only while the dialog still exists.
  if (dialog) {
    if (result == QDialog::Accepted) chosen = edit->time();
    // Deletion is deferred because this code can be running inside the dialog's own finished
    // signal.
    dialog->deleteLater();
  }
  co_return chosen;
}
