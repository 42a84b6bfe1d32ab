/*
 * Lists the user accounts in a searchable grid of cards and edits one account on a page of its
 * own. The list page has two levels of redraw: render() rebuilds the whole page after the state
 * emits changed, while fillGrid() replaces the cards alone when the search text or the number of
 * columns changes. The editor builds its fields once and then updates them by object name. The
 * edit hook links the pages: it opens the editor and tells the list state whether it closed after
 * a save.
 */
#include "app/settings/settings_users.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/company_settings_page.h"
#include "app/settings/settings_texts.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"

using settings_texts::qtext;
using settings_texts::settingOn;
namespace style = windows_desktop_style;

namespace {

QLabel* plain(const QString& text, QWidget* parent, style::TextRole role = style::TextRole::Body) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  style::setTextRole(label, role);
  return label;
}

QLabel* errorLine(const QString& text, QWidget* parent) {
  auto* label = plain(text, parent, style::TextRole::BodySmall);
  label->setStyleSheet("color:" + modal_frame::errorCss() + ";");
  return label;
}

const char* kPerson =
    "<path fill=\"CUR\" d=\"M12 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm0 2c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66-5.33-4-8-4z\"/>";
// The same figure as kPerson with a stroke across it from (3,3) to (21,21), used for a disabled
// account.
const char* kPersonOff =
    "<path fill=\"CUR\" d=\"M12 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm0 2c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66-5.33-4-8-4z\"/>"
    "<path stroke=\"CUR\" stroke-width=\"2\" d=\"M3 3l18 18\"/>";

}  // namespace

SettingsUsers::SettingsUsers(BusinessApi api, QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("settingsUsers");
  state_ = new SettingsUsersState(api, host_, this);
  QPointer<SettingsUsers> self(this);
  // Turns the editor's result into yes or no. saveAndClose() closes with Json(true); no result, or
  // another value, counts as false. The captures live in the lambda object, which has to outlast
  // the coroutine.
  state_->hooks.edit = [self, api](Json user, Json rights, QString actor) -> QCoro::Task<bool> {
    if (!self) co_return false;
    auto* editor = new SettingsUserEditor(api, std::move(user), std::move(rights), std::move(actor));
    std::optional<Json> result = co_await company_settings_page::settingsRoute(self, editor);
    co_return result && *result == Json(true);
  };
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  company_settings_page::renderOnNextTurn(this, state_, &SettingsUsersState::changed, &SettingsUsers::render);
  render();
}

void SettingsUsers::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // loaded_ is set first, so the first showing alone starts a load here.
  if (!loaded_) {
    loaded_ = true;
    state_->load();
  }
}

void SettingsUsers::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A drag of the window edge sends many of these events; the cards are rebuilt just when the
  // column count changes. columns() must give at least 1, because fillGrid() divides by it.
  const int wanted = settings_users::columns(event->size().width());
  if (wanted != columns_) {
    columns_ = wanted;
    fillGrid();
  }
}

void SettingsUsers::render() {
  const SettingsUsersState& s = *state_;
  QPointer<SettingsUsers> self(this);
  // Has to be read before the old page is hidden, since hiding a widget takes its focus away. The
  // new field gets the focus back at the end, so a redraw does not interrupt typing.
  const bool hadSearchFocus = search_ && search_->hasFocus();
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  // Both point into the page being deleted and would dangle. On the early return below they stay
  // null, which makes a resize skip fillGrid() and the next render() skip the focus test.
  search_ = nullptr;
  grid_ = nullptr;
  content_ = new QWidget(this);
  root_->addWidget(content_, 1);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (!s.reply()) {
    if (s.busy())
      column->addWidget(modal_frame::busyPage(content_, "settingsUsersBusy"), 1);
    else
      column->addWidget(business_widgets::errorPanel(s.error() ? *s.error() : QStringLiteral("Liste indisponible."),
                                                     [self]() {
                                                       if (self) self->state_->load();
                                                     }),
                        1);
    return;
  }
  if (s.busy()) {
    auto* progress = new QProgressBar(content_);
    progress->setRange(0, 0);
    progress->setFixedHeight(2);
    progress->setTextVisible(false);
    column->addWidget(progress);
  }
  auto* row = new QHBoxLayout;
  search_ = new QLineEdit(s.search, content_);
  search_->setObjectName("settingsUsersSearch");
  search_->setPlaceholderText("Rechercher un utilisateur");
  // Typing refills the grid without render(), so this field is not replaced while in use; a later
  // render() puts the text back from s.search.
  connect(search_, &QLineEdit::textEdited, this, [self](const QString& text) {
    if (!self) return;
    self->state_->search = text;
    self->fillGrid();
  });
  auto* add = new QPushButton("Ajouter un utilisateur", content_);
  add->setObjectName("settingsUsersAdd");
  style::setButtonKind(add, style::ButtonKind::Filled);
  add->setEnabled(!s.busy());
  connect(add, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->edit(Json());
  });
  auto* refresh = new QPushButton("Actualiser", content_);
  refresh->setObjectName("settingsUsersRefresh");
  style::setButtonKind(refresh, style::ButtonKind::Outlined);
  refresh->setEnabled(!s.busy());
  connect(refresh, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->load();
  });
  row->addWidget(search_, 1);
  row->addWidget(add);
  row->addWidget(refresh);
  column->addLayout(row);
  if (s.error()) column->addWidget(errorLine(*s.error(), content_));
  auto* scroll = new QScrollArea(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  gridHolder_ = new QWidget;
  grid_ = new QGridLayout(gridHolder_);
  grid_->setSpacing(15);
  grid_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(gridHolder_);
  column->addWidget(scroll, 1);
  fillGrid();
  if (hadSearchFocus) search_->setFocus();
}

void SettingsUsers::fillGrid() {
  if (!grid_) return;
  // takeAt() hands over the layout item but does not delete the widget in it, so both are disposed
  // of: the item now, the card later, in case one of its own events is still being handled.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const std::vector<Json> users = state_->shown();
  // Fills row by row: with three columns, index 4 lands in row 1, column 1.
  for (int i = 0; i < static_cast<int>(users.size()); ++i) grid_->addWidget(userCard(users[i]), i / columns_, i % columns_);
  // All three columns are set, not just those in use: going from 3 to 2, the third would keep its
  // old stretch and go on taking a share of the width.
  for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, c < columns_ ? 1 : 0);
  // The division rounds up to the first row below the cards, which takes spare height: 7 users in
  // 3 columns give (7+3-1)/3 = 3, after rows 0 to 2.
  grid_->setRowStretch(static_cast<int>(users.size() + columns_ - 1) / columns_, 1);
}

// Builds a card without a parent; adding it to the grid gives it one. The button captures a copy
// of the user, because the vector it came from is local to fillGrid().
QWidget* SettingsUsers::userCard(const Json& user) {
  QPointer<SettingsUsers> self(this);
  auto* box = new QFrame;
  box->setObjectName("settingsUserCard");
  box->setFixedHeight(160);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(14, 8, 14, 8);
  column->setSpacing(2);
  // The field works in reverse: "effacer" on means the account is disabled.
  const bool off = settingOn(user.value("effacer", Json()));
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(box);
  icon->setPixmap(desktop_ui::svgBodyIcon(off ? kPersonOff : kPerson, desktop_ui::desktopMuted(this), 28).pixmap(28, 28));
  top->addWidget(icon);
  auto* role = plain(settingOn(user.value("parametre", Json())) ? "ADMINISTRATEUR" : "UTILISATEUR", box,
                     style::TextRole::Muted);
  role->setObjectName("settingsUserRole");
  top->addWidget(role, 1);
  column->addLayout(top);
  auto* name = new QLabel(box);
  name->setObjectName("settingsUserName");
  const QString full = qtext(user.value("prenom", Json())) + ' ' + qtext(user.value("nom", Json()));
  // A long name is cut with an ellipsis at 260 pixels; the tooltip keeps it whole.
  name->setText(name->fontMetrics().elidedText(full, Qt::ElideRight, 260));
  name->setToolTip(full);
  style::setTextRole(name, style::TextRole::TitleSmall);
  column->addWidget(name);
  auto* mail = new QLabel(qtext(user.value("email", Json())), box);
  style::setTextRole(mail, style::TextRole::BodySmall);
  column->addWidget(mail);
  auto* state = new QLabel(off ? "Désactivé" : "Actif", box);
  state->setObjectName("settingsUserState");
  state->setStyleSheet(off ? "color:#c25e00;" : "color:#2e7d32;");
  column->addWidget(state);
  auto* edit = new QPushButton("Droits et accès", box);
  edit->setObjectName("settingsUserEdit");
  style::setButtonKind(edit, style::ButtonKind::Outlined);
  edit->setEnabled(!state_->busy());
  connect(edit, &QPushButton::clicked, this, [self, user]() {
    if (self) self->state_->edit(user);
  });
  column->addWidget(edit, 0, Qt::AlignLeft);
  return box;
}

SettingsUserEditor::SettingsUserEditor(BusinessApi api, Json user, Json rights, QString actorId, QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("settingsUserEditor");
  state_ = new SettingsUserEditorState(api, std::move(user), std::move(rights), std::move(actorId), host_, this);
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  auto* close = new QToolButton;
  close->setObjectName("settingsEditorClose");
  close->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 20));
  connect(close, &QToolButton::clicked, this, [this]() { company_settings_page::leaveRoute(this); });
  root_->addWidget(business_widgets::businessBar(state_->isNew() ? "Nouvel utilisateur" : "Utilisateur", {close}));
  // The fields are made once; a change only refreshes what is enabled and
  // the messages, so typing keeps the focus.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  scroll->setWidget(content_);
  root_->addWidget(scroll, 1);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(20, 12, 20, 16);
  column->setSpacing(6);
  QPointer<SettingsUserEditor> self(this);
  auto* progress = new QProgressBar(content_);
  progress->setObjectName("settingsEditorProgress");
  progress->setRange(0, 0);
  progress->setFixedHeight(2);
  progress->setTextVisible(false);
  column->addWidget(progress);
  auto* error = errorLine(QString(), content_);
  error->setObjectName("settingsEditorError");
  column->addWidget(error);
  const SettingsUserEditorState& s = *state_;
  for (const auto& [key, label] : std::vector<std::pair<std::string, QString>>{
           {"nom", "Nom"}, {"prenom", "Prénom"}, {"email", "E-mail"}, {"rabais", "Rabais maximal (%)"}}) {
    auto* edit = new QLineEdit;
    // render() looks widgets up by these names, "settingsUser-" or "settingsUserError-" plus the
    // key, so a change here needs the same change there.
    edit->setObjectName(QString::fromStdString("settingsUser-" + key));
    edit->setText(qtext(s.values().value(key, Json())));
    const std::string k = key;
    connect(edit, &QLineEdit::textEdited, this, [self, k](const QString& text) {
      if (self) self->state_->change(k, text.toStdString());
    });
    column->addWidget(business_widgets::businessField(edit, label));
    auto* fieldError = errorLine(QString(), content_);
    fieldError->setObjectName(QString::fromStdString("settingsUserError-" + key));
    column->addWidget(fieldError);
  }
  // The password field is built for a new account alone, and its text goes to setPassword()
  // instead of through change() like the other values.
  if (s.isNew()) {
    auto* password = new QLineEdit;
    password->setObjectName("settingsUser-password");
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    connect(password, &QLineEdit::textEdited, this, [self](const QString& text) {
      if (self) self->state_->setPassword(text);
    });
    column->addWidget(business_widgets::businessField(password, "Mot de passe initial"));
    auto* hint = plain(settings_users::kPasswordShort, content_, style::TextRole::Muted);
    hint->setObjectName("settingsUserPasswordHint");
    column->addWidget(hint);
  }
  auto* active = new QCheckBox("Compte actif", content_);
  active->setObjectName("settingsUser-active");
  // Ticked means active, the opposite of "effacer", so the value is inverted here and again in the
  // slot. The tick is set before connecting, because toggled also fires for setChecked() and would
  // report a change the user did not make.
  active->setChecked(!settingOn(s.values().value("effacer", Json())));
  connect(active, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->state_->change("effacer", !on);
  });
  column->addWidget(active);
  auto* divider = new QFrame(content_);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  column->addWidget(plain("Autorisations", content_, style::TextRole::TitleSmall));
  // rights() maps a right's key to its label, and whether it is granted is read from the values
  // under the same key. The boxes follow the rights the state was given; adding one needs no
  // change here.
  for (auto it = s.rights().begin(); it != s.rights().end(); ++it) {
    const std::string key = it.key();
    auto* box = new QCheckBox(qtext(it.value()), content_);
    box->setObjectName(QString::fromStdString("settingsRight-" + key));
    box->setChecked(settingOn(s.values().value(key, Json())));
    connect(box, &QCheckBox::toggled, this, [self, key](bool on) {
      if (self) self->state_->change(key, on);
    });
    column->addWidget(box);
  }
  column->addStretch(1);
  auto* save = new QPushButton("Enregistrer", content_);
  save->setObjectName("settingsUserSave");
  style::setButtonKind(save, style::ButtonKind::Filled);
  connect(save, &QPushButton::clicked, this, [self]() {
    if (self) self->saveAndClose();
  });
  column->addWidget(save);
  connect(state_, &SettingsUserEditorState::changed, this, &SettingsUserEditor::render);
  render();
}

// Brings the existing widgets in line with the state and builds none. Field texts and ticks are
// not written back, so what the user has entered is left alone.
void SettingsUserEditor::render() {
  const SettingsUserEditorState& s = *state_;
  if (auto* p = content_->findChild<QProgressBar*>("settingsEditorProgress")) p->setVisible(s.busy());
  if (auto* e = content_->findChild<QLabel*>("settingsEditorError")) {
    e->setText(s.error().value_or(QString()));
    e->setVisible(s.error().has_value());
  }
  for (const char* key : {"nom", "prenom", "email", "rabais", "password"}) {
    // Finds nothing for "password" on an existing account, where that field was not built.
    if (auto* edit = content_->findChild<QLineEdit*>(QString("settingsUser-") + key))
      edit->setEnabled(!s.busy() && !s.locked(key));
    auto found = s.fieldErrors().find(key);
    QLabel* error = content_->findChild<QLabel*>(QString("settingsUserError-") + key);
    // The password has no error line of its own: when it is wrong, its hint below takes the error
    // colour, and an empty style sheet takes that away again.
    if (QString(key) == "password") error = nullptr;
    if (error) {
      error->setText(found == s.fieldErrors().end() ? QString() : found->second);
      error->setVisible(found != s.fieldErrors().end());
    }
    if (QString(key) == "password") {
      if (auto* hint = content_->findChild<QLabel*>("settingsUserPasswordHint")) {
        const bool wrong = found != s.fieldErrors().end();
        hint->setStyleSheet(wrong ? "color:" + modal_frame::errorCss() + ";" : QString());
      }
    }
  }
  if (auto* active = content_->findChild<QCheckBox*>("settingsUser-active"))
    active->setEnabled(!s.busy() && !s.locked("effacer"));
  for (auto it = s.rights().begin(); it != s.rights().end(); ++it) {
    // locked() is asked for each right, so one box can stay greyed while others are open.
    if (auto* box = content_->findChild<QCheckBox*>(QString::fromStdString("settingsRight-" + it.key())))
      box->setEnabled(!s.busy() && !s.locked(it.key()));
  }
  // Saving also needs a change first, so the button stays grey on an untouched form.
  if (auto* save = content_->findChild<QPushButton*>("settingsUserSave"))
    save->setEnabled(!s.busy() && s.isChanged());
}

// Json(true) is the value the list page's hook compares with, so the two must change together.
// When save() gives false the page stays open. self is tested after the wait because the page may
// be gone by then.
QCoro::Task<void> SettingsUserEditor::saveAndClose() {
  QPointer<SettingsUserEditor> self(this);
  SettingsUserEditorState* state = state_;
  const bool saved = co_await state->save();
  if (saved && self) company_settings_page::closeRoute(self, Json(true));
}

// The state decides whether the page may be left; the widget just passes the answer on.
QCoro::Task<bool> SettingsUserEditor::mayClose() {
  SettingsUserEditorState* state = state_;
  co_return co_await state->mayClose();
}
