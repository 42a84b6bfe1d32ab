/*
 * Shows a clinic's team as cards, with the accounts that can be tied to it, and edits one record
 * on a page of its own. The widgets hold no data: a click calls the state object, which sends the
 * request and emits changed, and render() draws what the state then says. The list page builds its
 * content anew at every render, while the editor keeps its widgets and updates them. The list
 * state's edit hook joins the two: it opens the editor, and the list answered to a save comes back
 * through it.
 */
#include "app/settings/settings_practitioners.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/business_api.h"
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

// PlainText matters because names and server messages pass through here: one that holds markup is
// shown as it is instead of being formatted.
QLabel* plain(const QString& text, QWidget* parent, style::TextRole role = style::TextRole::Body) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  style::setTextRole(label, role);
  return label;
}

}  // namespace

// The state is a child of this widget and dies with it. The render() at the end is needed because
// nothing has been emitted yet: the state starts busy and without a list, so the page opens on the
// busy view, before load() has run.
SettingsPractitioners::SettingsPractitioners(BusinessApi api, QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("settingsPractitioners");
  state_ = new SettingsPractitionersState(api, host_, this);
  QPointer<SettingsPractitioners> self(this);
  // The coroutine reads self and api from the lambda object itself, so that object must live until
  // the coroutine ends; the state holds a copy of the hook while it waits. An empty result leaves
  // the list as it is.
  state_->hooks.edit = [self, api](Json record, QString revision) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await company_settings_page::settingsRoute(
        self, new SettingsPractitionerEditor(api, std::move(record), std::move(revision)));
  };
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  company_settings_page::renderOnNextTurn(this, state_, &SettingsPractitionersState::changed, &SettingsPractitioners::render);
  render();
}

void SettingsPractitioners::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // loaded_ is set before the call, so hiding and showing the tab again sends nothing; later loads
  // come from the refresh and retry buttons.
  if (!loaded_) {
    loaded_ = true;
    state_->load();
  }
}

void SettingsPractitioners::render() {
  const SettingsPractitionersState& s = *state_;
  QPointer<SettingsPractitioners> self(this);
  if (content_) {
    // The old page is hidden at once so that it takes no room beside its successor, and deleted
    // later because one of its own buttons may still be delivering a click.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  root_->addWidget(content_, 1);
  auto* outer = new QVBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  // Without a list, the wait or the error with its retry takes the whole page. Once a list has
  // been read, a later load or failure appears as a thin bar or a red line and the cards stay.
  if (!s.list()) {
    if (s.busy())
      outer->addWidget(modal_frame::busyPage(content_, "settingsPractitionersBusy"), 1);
    else
      outer->addWidget(business_widgets::errorPanel(
                           s.error() ? *s.error() : QStringLiteral("Praticiens indisponibles."), [self]() {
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
    outer->addWidget(progress);
  }
  auto* scroll = new QScrollArea(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setSpacing(10);
  scroll->setWidget(holder);
  outer->addWidget(scroll, 1);
  auto* head = new QHBoxLayout;
  head->addWidget(plain("Équipe clinique", holder, style::TextRole::TitleSmall), 1);
  auto* refresh = new QPushButton("Actualiser", holder);
  refresh->setObjectName("settingsPractitionersRefresh");
  style::setButtonKind(refresh, style::ButtonKind::Outlined);
  // load() has no busy check of its own, so greying this button is what keeps a second refresh
  // from starting during a request.
  refresh->setEnabled(!s.busy());
  connect(refresh, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->load();
  });
  auto* add = new QPushButton("Ajouter un praticien", holder);
  add->setObjectName("settingsPractitionersAdd");
  style::setButtonKind(add, style::ButtonKind::Filled);
  add->setEnabled(!s.busy());
  connect(add, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->edit(Json());
  });
  head->addWidget(refresh);
  head->addWidget(add);
  column->addLayout(head);
  if (s.error()) {
    auto* error = plain(*s.error(), holder, style::TextRole::BodySmall);
    error->setObjectName("settingsPractitionersError");
    error->setStyleSheet("color:" + modal_frame::errorCss() + ";");
    column->addWidget(error);
  }
  column->addWidget(plain("Les fiches sans compte restent disponibles dans le calendrier. Les droits des comptes se "
                          "règlent dans Utilisateurs.",
                          holder, style::TextRole::Muted));
  // value() needs an object, which list_ is, since the state stores no other kind of reply. A
  // missing "people" gives an empty array and the empty message; a value that is not an array
  // gives the same message and skips the loop.
  const Json people = s.list()->value("people", Json::array());
  if (!people.is_array() || people.empty()) column->addWidget(plain("Aucun praticien.", holder));
  if (people.is_array()) {
    for (const Json& record : people) column->addWidget(personCard(record));
  }
  column->addWidget(plain("Associer un compte existant", holder, style::TextRole::TitleSmall));
  const Json accounts = s.list()->value("available_users", Json::array());
  if (accounts.is_array()) {
    for (const Json& account : accounts) {
      auto* line = new QFrame(holder);
      line->setObjectName("settingsAccountLine");
          auto* row = new QHBoxLayout(line);
      auto* texts = new QVBoxLayout;
      texts->addWidget(plain(qtext(account.value("prenom", Json())) + ' ' + qtext(account.value("nom", Json())), line,
                             style::TextRole::TitleSmall));
      texts->addWidget(plain(qtext(account.value("email", Json())), line, style::TextRole::Muted));
      row->addLayout(texts, 1);
      auto* tie = new QPushButton("Associer au personnel", line);
      tie->setObjectName("settingsAccountAssociate");
      style::setButtonKind(tie, style::ButtonKind::Outlined);
      tie->setEnabled(!s.busy());
      connect(tie, &QPushButton::clicked, this, [self, account]() {
        if (self) self->state_->associate(account);
      });
      row->addWidget(tie);
      column->addWidget(line);
    }
  }
  column->addStretch(1);
}

// Builds the card without a parent; the widget whose layout it joins takes it over. The controls
// capture copies of the record, because the list it came from may be replaced before a click.
QWidget* SettingsPractitioners::personCard(const Json& record) {
  const SettingsPractitionersState& s = *state_;
  QPointer<SettingsPractitioners> self(this);
  auto* box = new QFrame;
  box->setObjectName("settingsPersonCard");
  auto* column = new QVBoxLayout(box);
  column->addWidget(plain(qtext(record.value("prenom", Json())) + ' ' + qtext(record.value("nom", Json())), box,
                          style::TextRole::TitleSmall));
  column->addWidget(plain(qtext(record.value("fonction_clinique", Json())) + " · " +
                              qtext(record.value("specialite", Json())),
                          box, style::TextRole::Muted));
  auto* row = new QHBoxLayout;
  auto* edit = new QPushButton("Modifier le praticien", box);
  edit->setObjectName("settingsPersonEdit");
  style::setButtonKind(edit, style::ButtonKind::Outlined);
  edit->setEnabled(!s.busy());
  connect(edit, &QPushButton::clicked, this, [self, record]() {
    if (self) self->state_->edit(record);
  });
  row->addWidget(edit);
  auto* agenda = new QCheckBox("Disponible au calendrier", box);
  agenda->setObjectName("settingsPersonAgenda");
  agenda->setChecked(settingOn(record.value("calendrier", Json())));
  agenda->setEnabled(!s.busy());
  // The switch shows the list's state: it moves when the answer comes.
  connect(agenda, &QCheckBox::clicked, this, [self, record, agenda](bool on) {
    if (!self) return;
    // Example: an unticked box is clicked, so on is true; it goes back to unticked and setAgenda()
    // asks for true. If the request fails, the box already shows the listed state. setChecked()
    // does not emit clicked, so this slot does not call itself.
    agenda->setChecked(!on);
    self->state_->setAgenda(record, on);
  });
  row->addWidget(agenda);
  if (business_api::number(record.value("utilisateur_id", Json())) > 0) {
    auto* unlink = new QPushButton("Dissocier le compte", box);
    unlink->setObjectName("settingsPersonUnlink");
    style::setButtonKind(unlink, style::ButtonKind::Text);
    unlink->setEnabled(!s.busy());
    connect(unlink, &QPushButton::clicked, this, [self, record]() {
      if (self) self->state_->unlink(record);
    });
    row->addWidget(unlink);
  }
  row->addStretch(1);
  column->addLayout(row);
  return box;
}

// Builds the fields once, filled from the state, which has already put defaults in place of
// missing values. render() finds the widgets again by object name, so the names set here and
// looked up there must change together.
SettingsPractitionerEditor::SettingsPractitionerEditor(BusinessApi api, Json record, QString revision,
                                                       QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("settingsPractitionerEditor");
  state_ = new SettingsPractitionerEditorState(api, std::move(record), std::move(revision), host_, this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* close = new QToolButton;
  close->setObjectName("settingsEditorClose");
  close->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 20));
  connect(close, &QToolButton::clicked, this, [this]() { company_settings_page::leaveRoute(this); });
  root->addWidget(business_widgets::businessBar(state_->isNew() ? "Nouveau praticien" : "Praticien", {close}));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  scroll->setWidget(content_);
  root->addWidget(scroll, 1);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(20, 12, 20, 16);
  auto* error = plain(QString(), content_, style::TextRole::BodySmall);
  error->setObjectName("settingsEditorError");
  error->setStyleSheet("color:" + modal_frame::errorCss() + ";");
  column->addWidget(error);
  QPointer<SettingsPractitionerEditor> self(this);
  // Label i belongs to key i of editedKeys(): index 4 pairs "Fonction" with "fonction_clinique".
  // Both lists must keep the same length and order, or labels[i] would read past the end or name
  // the wrong field.
  const std::vector<QString> labels = {"Nom",      "Prénom",     "E-mail",           "Téléphone",
                                       "Fonction", "Spécialité", "Couleur (#RRGGBB)"};
  const auto& keys = settings_practitioners::editedKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string key = keys[i];
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromStdString("settingsPractitioner-" + key));
    edit->setText(qtext(state_->values().value(key, Json())));
    // textEdited reports typing but not setText(), so filling the field above does not mark the
    // record as changed.
    connect(edit, &QLineEdit::textEdited, this, [self, key](const QString& text) {
      if (self) self->state_->change(key, text);
    });
    column->addWidget(business_widgets::businessField(edit, labels[i]));
  }
  auto* colourError = plain(QString(), content_, style::TextRole::BodySmall);
  colourError->setObjectName("settingsColourError");
  colourError->setStyleSheet("color:" + modal_frame::errorCss() + ";");
  column->addWidget(colourError);
  column->addStretch(1);
  auto* save = new QPushButton("Enregistrer", content_);
  save->setObjectName("settingsPractitionerSave");
  style::setButtonKind(save, style::ButtonKind::Filled);
  connect(save, &QPushButton::clicked, this, [self]() {
    if (self) self->saveAndClose();
  });
  column->addWidget(save);
  connect(state_, &SettingsPractitionerEditorState::changed, this, &SettingsPractitionerEditor::render);
  render();
}

void SettingsPractitionerEditor::render() {
  const SettingsPractitionerEditorState& s = *state_;
  // The state ignores changes during a save; a field left open then would show text that the
  // values do not hold.
  for (QLineEdit* edit : content_->findChildren<QLineEdit*>()) edit->setEnabled(!s.busy());
  if (auto* e = content_->findChild<QLabel*>("settingsEditorError")) {
    e->setText(s.error().value_or(QString()));
    e->setVisible(s.error().has_value());
  }
  // Kept apart from the general error: a wrong colour is found before anything is sent, while the
  // other message comes from the request.
  if (auto* e = content_->findChild<QLabel*>("settingsColourError")) {
    e->setText(s.colourError().value_or(QString()));
    e->setVisible(s.colourError().has_value());
  }
  if (auto* save = content_->findChild<QPushButton*>("settingsPractitionerSave")) {
    save->setText(s.busy() ? "Enregistrement…" : "Enregistrer");
    save->setEnabled(!s.busy());
  }
}

// Closes the page with the answered list, which the list state takes as its new content. After a
// wrong colour or a failed request the answer is empty and the page stays open with its message.
// self is tested after the wait, because the page may have been destroyed meanwhile.
QCoro::Task<void> SettingsPractitionerEditor::saveAndClose() {
  QPointer<SettingsPractitionerEditor> self(this);
  SettingsPractitionerEditorState* state = state_;
  std::optional<Json> answer = co_await state->save();
  if (answer && self) company_settings_page::closeRoute(self, *answer);
}

QCoro::Task<bool> SettingsPractitionerEditor::mayClose() {
  SettingsPractitionerEditorState* state = state_;
  co_return co_await state->mayClose();
}
