/*
 * Draws one section of the settings as an editable form, and offers the product list from which a
 * cycle's service is picked. Controls send what the user enters to the form state, and the state's
 * changed signal leads to render on the next turn of the event loop. render rebuilds the widgets
 * only when its key differs and otherwise just refreshes what is enabled, so typing keeps its
 * focus and cursor. The company section holds a second form for printing, which has its own state
 * and is carried over from one build to the next.
 */
#include "app/settings/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimeEdit>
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
#include "app/ui/windows_stock_actions.h"

using settings_texts::qtext;
using settings_texts::text;
namespace style = windows_desktop_style;

namespace {

// Fields in one or two columns: two once the width reaches 700 px.
class FieldFlow : public QWidget {
 public:
  explicit FieldFlow(QWidget* parent = nullptr) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(20);
    grid_->setVerticalSpacing(8);
  }
  void add(QWidget* field) {
    fields_.push_back(field);
    field->setParent(this);
    // Places the new field with the column count in force; the next resize corrects it if the
    // width calls for another.
    arrange(columns_);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int wanted = settings_form::columnsFor(event->size().width());
    // The grid is laid out again only when the count changes, not on every pixel of a window drag.
    if (wanted != columns_) arrange(wanted);
  }

 private:
  void arrange(int columns) {
    columns_ = columns;
    // Fields leave their old cells first, so none is left in a position that belongs to the other
    // column count.
    for (QWidget* f : fields_) grid_->removeWidget(f);
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
      // Fills row by row: with two columns the field at i = 3 goes to row 1, column 1, and with
      // one column to row 3, column 0.
      grid_->addWidget(fields_[i], i / columns, i % columns, Qt::AlignTop);
    }
    // With a single column the second one gets no stretch, otherwise the empty column would still
    // take half of the width.
    for (int c = 0; c < 2; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
  }
  QGridLayout* grid_ = nullptr;
  std::vector<QWidget*> fields_;
  int columns_ = 1;
};

// A read-only field that runs an action when clicked.
class ClickEdit : public QLineEdit {
 public:
  ClickEdit(std::function<void()> action, QWidget* parent = nullptr) : QLineEdit(parent), action_(std::move(action)) {
    setReadOnly(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The base class handles the press first, so focus is already on the field when the action
    // opens a dialog.
    QLineEdit::mousePressEvent(event);
    if (isEnabled() && action_) action_();
  }

 private:
  std::function<void()> action_;
};

QLabel* plain(const QString& text, QWidget* parent, style::TextRole role = style::TextRole::Body) {
  auto* label = new QLabel(text, parent);
  // Labels carry texts from the server and the company's name, so markup in them must appear as
  // typed and not be interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  style::setTextRole(label, role);
  return label;
}

QFrame* card(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName("settingsCard");
  frame->setProperty("settingsCard", true);
  return frame;
}

const char* kBrokenImage =
    "<path fill=\"CUR\" d=\"M21 5v6.59l-3-3.01-4 4.01-4-4-4 4-3-3.01V5c0-1.1.9-2 2-2h14c1.1 0 2 .9 2 2zm-3 6.42l3 "
    "3.01V19c0 1.1-.9 2-2 2H5c-1.1 0-2-.9-2-2v-6.58l3 2.99 4-4 4 4 4-3.99z\"/>";
const char* kAddPicture =
    "<path fill=\"CUR\" d=\"M19 7v2.99s-1.99.01-2 0V7h-3s.01-1.99 0-2h3V2h2v3h3v2h-3zm-3 4V8h-3V5H5c-1.1 0-2 .9-2 "
    "2v12c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2v-8h-3zM5 19l3-4 2 3 3-4 4 5H5z\"/>";

// Asks for a time of day starting from the given hour and minute. Completes with the pair on OK
// and with none on cancel or any other dismissal.
QCoro::Task<std::optional<std::pair<int, int>>> pickTime(QPointer<QWidget> context, int hour, int minute) {
  modal_frame::Frame f = modal_frame::frame(context, "settingsTimePicker", "Heure", 240);
  auto* edit = new QTimeEdit(QTime(hour, minute), f.dialog);
  edit->setObjectName("settingsTimeEdit");
  edit->setDisplayFormat("HH:mm");
  f.body->addWidget(edit);
  QPushButton* cancel = f.addButton("Annuler");
  QPushButton* ok = f.addButton("OK", true);
  QObject::connect(cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, f.dialog, &QDialog::accept);
  QPointer<QTimeEdit> held(edit);
  // Lives in the suspended coroutine while the dialog runs, which is why the accepted handler may
  // write to it by reference. It stays empty unless that handler runs.
  std::optional<std::pair<int, int>> chosen;
  // Read before the frame goes.
  QObject::connect(f.dialog, &QDialog::accepted, f.dialog, [held, &chosen]() {
    if (held) chosen = std::make_pair(held->time().hour(), held->time().minute());
  });
  co_await ModalFrame::run(f.dialog);
  co_return chosen;
}

}  // namespace

SettingsForm::SettingsForm(BusinessApi api, std::string section, bool embedded, std::function<void(bool)> dirty,
                           QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  // Must come before the next statement, which moves section into the state.
  setObjectName(QString::fromStdString("settingsForm-" + section));
  state_ = new SettingsFormState(std::move(api), std::move(section), embedded, std::move(dirty), host_, this);
  QPointer<SettingsForm> self(this);
  // The state knows no widgets and reaches files, dialogs and the browser through these hooks.
  // They are set before load below, so that no request of the state finds them empty. The hooks
  // that need this form as their context hold it weakly, as the form can go while a request is
  // waiting.
  state_->hooks.chooseFile = [self](QString filter) -> std::optional<QString> {
    windows_stock_actions::FileDialogRequest request;
    request.filter = filter;
    return windows_stock_actions::stockFileDialog(request, self);
  };
  state_->hooks.pickTime = [self](int hour, int minute) { return pickTime(QPointer<QWidget>(self.data()), hour, minute); };
  state_->hooks.pickProduct = [self](Json products) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    // The picker closes its route with a product id, with 0 for no service, or with none when it
    // is dismissed.
    co_return co_await company_settings_page::settingsRoute(self, new SettingsProductPicker(std::move(products)), 700,
                                                            600);
  };
  state_->hooks.openUrl = [](QUrl url) { return desktop_ui::openUrl(url); };
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(8);
  // Several changes in one turn of the event loop cost a single draw. The direct render below
  // gives the form its first content without waiting for a signal.
  company_settings_page::renderOnNextTurn(this, state_, &SettingsFormState::changed, &SettingsForm::render);
  render();
  state_->load();
}

void SettingsForm::render() {
  // The field list is made again only when what it shows changed (a new
  // generation, reply, error); typing only refreshes what is enabled.
  const SettingsFormState& s = *state_;
  // The key joins everything that build turns into widgets, apart from the typed values. Busy or
  // idle counts only while there is no reply, so a save does not tear down the fields. A first
  // load at generation 0 without errors gives "0|-||busy|"; once the reply is there its full text
  // takes the place of the dash, and the form is built again.
  std::string key = std::to_string(s.generation()) + "|" + (s.reply() ? s.reply()->dump() : std::string("-")) + "|" +
                    (s.error() ? s.error()->toStdString() : std::string()) + "|" +
                    (s.reply() ? "" : (s.busy() ? "busy" : "idle")) + "|" + (s.cardError() ? "e" : "") +
                    (s.cardError() ? s.cardError()->toStdString() : std::string());
  // Field errors are drawn inside the fields, so a new or changed one needs a rebuild as well.
  for (const auto& [k, v] : s.fieldErrors()) key += "|" + k + "=" + v.toStdString();
  if (!built_ || key != builtKey_) {
    builtKey_ = key;
    build();
  }
  refresh();
}

void SettingsForm::build() {
  built_ = true;
  // Takes the print form out of the old content before that is deleted, otherwise it would go with
  // its parent and lose its unsaved input.
  if (print_) print_->setParent(nullptr);
  if (content_) {
    content_->hide();
    // Deletion waits for the event loop, because a build can start from the click of a button
    // inside this very content, as with the design choices.
    content_->deleteLater();
  }
  // The old button goes with the old content. The pointer stays null when the build ends early
  // without a reply, and refresh checks for that.
  save_ = nullptr;
  content_ = new QWidget(this);
  root_->addWidget(content_, 1);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const SettingsFormState& s = *state_;
  QPointer<SettingsForm> self(this);

  // Without a reply there are no fields to show: a running load gives the busy page, and anything
  // else an error panel whose button loads again.
  if (!s.reply()) {
    if (s.busy()) {
      column->addWidget(modal_frame::busyPage(content_, "settingsFormBusy"), 1);
    } else {
      column->addWidget(business_widgets::errorPanel(s.error() ? *s.error() : QStringLiteral("Paramètres indisponibles."),
                                                     [self]() {
                                                       if (self) self->state_->load();
                                                     }),
                        1);
    }
    return;
  }
  const Json& reply = *s.reply();
  // Only the boolean true counts; a missing key or a value of another type leaves the status line
  // out.
  if (reply.value("pending_settings", Json()) == Json(true) || reply.value("offline_settings", Json()) == Json(true))
    column->addWidget(statusLine());
  // Depends on the presence of the key alone, so this button can appear even when the status line
  // does not.
  if (reply.contains("sync_error")) {
    auto* discard = new QPushButton("Recharger les valeurs en ligne", content_);
    discard->setObjectName("settingsDiscard");
    style::setButtonKind(discard, style::ButtonKind::Outlined);
    connect(discard, &QPushButton::clicked, this, [self]() {
      if (self) self->state_->discardLocal();
    });
    column->addWidget(discard, 0, Qt::AlignLeft);
  }
  auto* progress = new QProgressBar(content_);
  progress->setObjectName("settingsProgress");
  // An empty range makes the bar run without a percentage. Only refresh decides whether it is
  // visible.
  progress->setRange(0, 0);
  progress->setFixedHeight(2);
  progress->setTextVisible(false);
  column->addWidget(progress);

  // The list, scrolling unless embedded.
  auto* list = new QWidget;
  list->setObjectName("settingsFieldList");
  auto* fields = new QVBoxLayout(list);
  fields->setContentsMargins(0, 0, 8, 0);
  fields->setSpacing(12);
  if (s.error()) {
    auto* error = plain(*s.error(), list);
    error->setObjectName("settingsError");
    error->setStyleSheet("color:" + modal_frame::errorCss() + ";");
    fields->addWidget(error);
  }
  const std::string& section = s.section();
  if (section == "company") fields->addWidget(logoBlock("company"));
  if (section == "whatsapp") {
    // A shop gets the card that leads to the guided association on the site, while a clinic gets
    // only a heading and an explanation above the identifier fields.
    if (!s.clinic()) {
      fields->addWidget(whatsappCard());
    } else {
      auto* heading = plain("Connexion WhatsApp", list, style::TextRole::TitleSmall);
      heading->setObjectName("settingsWhatsappHeading");
      fields->addWidget(heading);
      fields->addWidget(plain("Retrouvez la connexion configurée sur le site, ou renseignez vos identifiants Meta. "
                              "L’association guidée d’un nouveau compte Meta reste disponible sur le site.",
                              list, style::TextRole::Muted));
    }
  }
  if (section == "print") fields->addWidget(logoBlock("receipt"));

  const Json described = s.fields();
  if (section == "modules") {
    for (auto it = described.begin(); it != described.end(); ++it) {
      const QString key = QString::fromStdString(it.key());
      // The key ending in ".actif" opens a module's group, so the heading is placed just before it
      // and the fields that follow fall under that heading. This relies on the order in which the
      // fields come.
      if (key.endsWith(".actif")) {
        auto* heading = plain(qtext(it.value().value("group", Json())), list, style::TextRole::TitleSmall);
        heading->setObjectName("settingsGroupHeading");
        fields->addWidget(heading);
      }
      fields->addWidget(fieldWidget(it.key(), it.value()));
    }
  } else {
    for (const auto& [group, keys] : settings_form::groups(section, described)) {
      QFrame* box = card(list);
      auto* boxColumn = new QVBoxLayout(box);
      boxColumn->setContentsMargins(16, 12, 16, 12);
      boxColumn->setSpacing(8);
      // Other sections keep the cards of their groups but show no title on them.
      if (section == "operation") {
        auto* title = plain(group, box, style::TextRole::TitleSmall);
        title->setObjectName("settingsGroupTitle");
        boxColumn->addWidget(title);
      }
      auto* flow = new FieldFlow(box);
      for (const std::string& key : keys) flow->add(fieldWidget(key, described[key]));
      boxColumn->addWidget(flow);
      fields->addWidget(box);
    }
  }
  if (section == "company") {
    auto* divider = new QFrame(list);
    divider->setFrameShape(QFrame::HLine);
    fields->addWidget(divider);
    fields->addWidget(plain("Fiches et impression", list, style::TextRole::TitleSmall));
    // Made on the first build only and reused afterwards. Its unsaved changes are passed on to
    // this form's state, so they count as changes of the whole tab.
    if (!print_) {
      print_ = new SettingsForm(s.api(), "print", true, [self](bool dirty) {
        if (self) self->state_->setEmbeddedDirty(dirty);
      });
    }
    fields->addWidget(print_);
    // Removing a widget from its parent hides it, so after a rebuild the print form has to be
    // shown again explicitly.
    print_->show();
  }
  if (section == "whatsapp") {
    fields->addWidget(plain("Les envois automatiques nécessitent un modèle approuvé et l’accord enregistré du client. "
                            "Aucun message n’est envoyé par ce formulaire.",
                            list, style::TextRole::Muted));
  }
  auto* reload = new QPushButton("Recharger les paramètres", list);
  reload->setObjectName("settingsReload");
  style::setButtonKind(reload, style::ButtonKind::Text);
  connect(reload, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->reload();
  });
  fields->addWidget(reload, 0, Qt::AlignLeft);
  fields->addStretch(1);

  // An embedded form already lies in the scroll area of the form around it; a second one would
  // nest two scroll bars.
  if (s.embedded()) {
    column->addWidget(list);
  } else {
    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName("settingsScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
  }
  save_ = new QPushButton("Enregistrer", content_);
  save_->setObjectName("settingsSave");
  save_->setFixedWidth(180);
  style::setButtonKind(save_, style::ButtonKind::Filled);
  connect(save_, &QPushButton::clicked, this, [self]() {
    if (!self) return;
    // Ends the edit in progress, so that anything a control does on losing focus has happened
    // before the state saves.
    if (QWidget* focused = self->focusWidget()) focused->clearFocus();
    self->state_->save();
  });
  column->addWidget(save_, 0, Qt::AlignRight);
}

// Adjusts visibility, enabled state and the save button's text on the existing widgets without
// making new ones. It runs after each render, hence also right after a build, which leaves these
// settings to it.
void SettingsForm::refresh() {
  const SettingsFormState& s = *state_;
  if (!content_) return;
  // The embedded print form has a bar of the same name, but findChild returns the closest match,
  // and this form's own bar is a direct child of the content.
  if (auto* progress = content_->findChild<QProgressBar*>("settingsProgress")) progress->setVisible(s.busy());
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    // The embedded form's own controls follow its own state.
    if (print_ && print_->isAncestorOf(w)) continue;
    // Only widgets marked with this property by fieldWidget are switched; labels and containers
    // keep their look during a save.
    if (w->property("settingsControl").toBool()) w->setEnabled(!s.busy());
  }
  if (save_) {
    save_->setText(s.busy() ? "Veuillez patienter…" : "Enregistrer");
    // Nothing can be saved while a request runs or when no value differs, which also blocks a
    // second click during a save.
    save_->setEnabled(!s.busy() && !s.changes().empty());
  }
  for (auto* check : content_->findChildren<QToolButton*>("settingsCheckSync")) {
    // Stricter than the other buttons: checking starts a load, so it is offered only while there
    // are no unsaved changes.
    if (!(print_ && print_->isAncestorOf(check))) check->setEnabled(!s.busy() && s.changes().empty());
  }
  for (const char* name : {"settingsWhatsappOpen", "settingsWhatsappRefresh"}) {
    // The card's two buttons follow a condition of their own in the state, not just the busy flag.
    if (auto* b = content_->findChild<QPushButton*>(name)) b->setEnabled(s.cardEnabled());
  }
  for (const char* name : {"settingsDiscard", "settingsReload", "settingsLogoChoose", "settingsLogoRemove"}) {
    for (auto* b : content_->findChildren<QPushButton*>(name)) {
      // The embedded form's own buttons follow its own state.
      if (print_ && print_->isAncestorOf(b)) continue;
      b->setEnabled(!s.busy());
    }
  }
}

// Makes the control for one described setting, filled with the state's current value and reporting
// each user change under its key. The kind picks the control, and an unlisted kind falls through
// to a plain text field. The returned holder has no parent yet, so the caller must put it into a
// layout.
QWidget* SettingsForm::fieldWidget(const std::string& key, const Json& description) {
  const SettingsFormState& s = *state_;
  // A description without a label shows the key itself.
  const QString label = qtext(description.value("label", Json(key)));
  const std::string kind = settings_form::kindOf(key, description);
  const Json value = s.values().value(key, Json());
  const QString name = QString::fromStdString("settingsField-" + key);
  QPointer<SettingsForm> self(this);
  auto* holder = new QWidget;
  holder->setObjectName(name);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  QWidget* control = nullptr;
  if (kind == "select") {
    column->addWidget(plain(label, holder, style::TextRole::BodySmall));
    auto* combo = new QComboBox(holder);
    const Json options = description.value("options", Json::object());
    // Stays at -1 when the stored value matches no option, which leaves the box blank instead of
    // pretending that the first option is set. With options "a" and "b" and the value "b", count
    // is 2 after the match, so chosen becomes 1.
    int chosen = -1;
    if (options.is_object()) {
      for (auto it = options.begin(); it != options.end(); ++it) {
        // The user sees the option's text, while its key travels along as item data and is what
        // gets stored.
        combo->addItem(qtext(it.value()), QString::fromStdString(it.key()));
        if (it.key() == text(value)) chosen = combo->count() - 1;
      }
    }
    combo->setCurrentIndex(chosen);
    // activated fires only on a choice by the user, so setting the index above does not count as a
    // change.
    connect(combo, &QComboBox::activated, this, [self, key, combo](int index) {
      if (self) self->state_->change(key, combo->itemData(index).toString().toStdString());
    });
    control = combo;
  } else if (kind == "bool") {
    auto* box = new QCheckBox(label, holder);
    box->setChecked(settings_texts::settingOn(value));
    // Connected after the initial setChecked, otherwise filling the box would report a change.
    connect(box, &QCheckBox::toggled, this, [self, key](bool on) {
      if (self) self->state_->change(key, on);
    });
    control = box;
  } else if (kind == "design") {
    column->addWidget(plain(label, holder, style::TextRole::TitleSmall));
    auto* row = new QHBoxLayout;
    for (const auto& [id, title, subtitle] :
         {std::tuple{"classic", "Classique", "En-tête centré et tableau sobre"},
          std::tuple{"modern", "Moderne", "En-tête structuré et totaux mis en valeur"}}) {
      auto* choice = new QPushButton(QString("%1\n%2").arg(title, subtitle), holder);
      choice->setObjectName(QString("settingsDesign-") + id);
      choice->setCheckable(true);
      choice->setChecked(text(value) == id);
      choice->setProperty("settingsControl", true);
      style::setButtonKind(choice, style::ButtonKind::Outlined);
      // The handler outlives the loop, so the id is copied into a string of its own.
      const std::string stored = id;
      connect(choice, &QPushButton::clicked, this, [self, key, stored]() {
        if (!self) return;
        self->state_->change(key, stored);
        // Typed values are not part of the key, so it is cleared to force a rebuild. This draws
        // both buttons from the new value, with one checked and the other not.
        self->builtKey_.clear();
        self->render();
      });
      row->addWidget(choice);
    }
    column->addLayout(row);
    column->addWidget(plain("Le ticket Bluetooth conserve son format thermique adapté à la largeur du rouleau.", holder,
                            style::TextRole::Muted));
  } else if (kind == "cycle") {
    column->addWidget(plain(label, holder, style::TextRole::BodySmall));
    // The label is worked out from the reply and the value, as the value alone does not carry the
    // text to show.
    auto* line = new QPushButton(settings_form::cycleLabel(s.reply(), value), holder);
    line->setObjectName("settingsCycle");
    style::setButtonKind(line, style::ButtonKind::Outlined);
    connect(line, &QPushButton::clicked, this, [self]() {
      if (self) self->state_->chooseCycleService();
    });
    control = line;
  } else if (kind == "time") {
    // The field cannot be typed in; a click lets the state ask for a time through the pickTime
    // hook.
    auto* edit = new ClickEdit([self, key]() {
      if (self) self->state_->chooseTime(key);
    });
    edit->setText(qtext(value));
    edit->addAction(desktop_ui::icon(desktop_ui::Icon::Calendar, desktop_ui::desktopMuted(this), 18),
                    QLineEdit::TrailingPosition);
    QWidget* field = business_widgets::businessField(edit, label);
    column->addWidget(field);
    // businessField wraps the edit together with its label, so control stays null here and the
    // edit is marked by hand. Without the mark, refresh would leave it enabled during a save.
    edit->setProperty("settingsControl", true);
  } else {
    auto* edit = new QLineEdit;
    edit->setText(qtext(value));
    if (kind == "password") {
      edit->setEchoMode(QLineEdit::Password);
      // Tells input methods not to learn, suggest or display what is typed.
      edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    } else if (kind == "number") {
      edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    } else if (QString::fromStdString(key).contains("email")) {
      // Chosen by the name of the key, as the kind does not tell an email address from other text.
      edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    } else {
      edit->setInputMethodHints(Qt::ImhNoPredictiveText);
    }
    // textEdited reports only typing, so the setText above does not make the form dirty.
    connect(edit, &QLineEdit::textEdited, this, [self, key](const QString& typed) {
      if (self) self->state_->change(key, typed.toStdString());
    });
    QWidget* field = business_widgets::businessField(edit, label);
    column->addWidget(field);
    edit->setProperty("settingsControl", true);
    if (kind == "password") {
      // The stored token itself is not shown; the reply only says whether there is one, and the
      // hint tells the user that an empty field keeps it.
      const bool has = s.reply() && s.reply()->value("has_token", Json()) == Json(true);
      auto* hint = plain(has ? "Déjà enregistré. Laissez vide pour le conserver." : "Le jeton est chiffré sur le serveur.",
                         holder, style::TextRole::Muted);
      // Leaves room for two lines of text plus 2 px: a line spacing of 16 gives a maximum of 34.
      hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2 + 2);
      column->addWidget(hint);
    }
  }
  // Shared ending for the select, bool and cycle kinds. The design buttons and the text edits have
  // set the property themselves.
  if (control) {
    control->setObjectName(name + "-control");
    control->setProperty("settingsControl", true);
    column->addWidget(control);
  }
  // The error is placed below its control and disappears with the next build in which the state no
  // longer lists the key.
  auto found = s.fieldErrors().find(key);
  if (found != s.fieldErrors().end()) {
    auto* error = plain(found->second, holder, style::TextRole::BodySmall);
    error->setObjectName("settingsFieldError");
    error->setStyleSheet("color:" + modal_frame::errorCss() + ";");
    column->addWidget(error);
  }
  return holder;
}

// Shows the current logo with buttons to choose or remove one. The kind "company" or "receipt"
// selects the title and is passed to the state, which then knows which logo is meant; the picture
// itself comes from the reply of this form's own section.
QWidget* SettingsForm::logoBlock(const QString& kind) {
  const SettingsFormState& s = *state_;
  QPointer<SettingsForm> self(this);
  QFrame* box = card(nullptr);
  box->setObjectName("settingsLogo-" + kind);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(16);
  auto* picture = new QLabel(box);
  picture->setObjectName("settingsLogoImage");
  picture->setFixedHeight(72);
  picture->setMinimumWidth(72);
  picture->setAlignment(Qt::AlignCenter);
  const QString image = qtext(s.reply() ? s.reply()->value("image", Json()) : Json());
  const QColor muted = desktop_ui::desktopMuted(this);
  if (!image.isEmpty()) {
    // Decoded within the toolkit's image allocation limit.
    QImage decoded;
    // The reply carries the picture as base64 text. Data that is no readable image gets the broken
    // picture icon, so it can be told apart from having no logo.
    if (decoded.loadFromData(QByteArray::fromBase64(image.toLatin1())) && !decoded.isNull()) {
      // The height is fixed and the width follows the proportions: a picture of 400 x 200 becomes
      // 144 x 72.
      picture->setPixmap(QPixmap::fromImage(decoded.scaledToHeight(72, Qt::SmoothTransformation)));
      picture->setProperty("logoShown", "image");
    } else {
      picture->setPixmap(desktop_ui::svgBodyIcon(kBrokenImage, muted, 48).pixmap(48, 48));
      picture->setProperty("logoShown", "broken");
    }
  } else {
    picture->setPixmap(desktop_ui::svgBodyIcon(kAddPicture, muted, 48).pixmap(48, 48));
    picture->setProperty("logoShown", "none");
  }
  row->addWidget(picture);
  auto* texts = new QVBoxLayout;
  texts->addWidget(plain(kind == "company" ? "Logo de l’entreprise" : "Logo de la fiche imprimée", box,
                         style::TextRole::TitleSmall));
  auto* buttons = new QHBoxLayout;
  auto* choose = new QPushButton("Choisir un logo", box);
  choose->setObjectName("settingsLogoChoose");
  style::setButtonKind(choose, style::ButtonKind::Outlined);
  auto* remove = new QPushButton("Retirer", box);
  remove->setObjectName("settingsLogoRemove");
  style::setButtonKind(remove, style::ButtonKind::Text);
  connect(choose, &QPushButton::clicked, this, [self, kind]() {
    // The second argument tells the two buttons apart: false chooses a new logo, true removes the
    // present one.
    if (self) self->state_->logo(kind, false);
  });
  connect(remove, &QPushButton::clicked, this, [self, kind]() {
    if (self) self->state_->logo(kind, true);
  });
  buttons->addWidget(choose);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  texts->addLayout(buttons);
  texts->addWidget(plain("PNG ou JPEG • 2 Mo maximum", box, style::TextRole::Muted));
  row->addLayout(texts, 1);
  return box;
}

QWidget* SettingsForm::whatsappCard() {
  const SettingsFormState& s = *state_;
  QPointer<SettingsForm> self(this);
  Json signup = s.reply() ? s.reply()->value("embedded_signup", Json()) : Json();
  // A missing or malformed entry is treated as an empty object, so the lookups below find nothing
  // and the account counts as not associated.
  if (!signup.is_object()) signup = Json::object();
  const bool associated = signup.value("connected", Json()) == Json(true);
  const QString company = QString::fromStdString(s.api().company().name);
  QFrame* box = card(nullptr);
  box->setObjectName("settingsWhatsappCard");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  column->addWidget(plain("Connexion officielle Meta", box, style::TextRole::TitleSmall));
  column->addWidget(plain(associated ? "Compte WhatsApp associé à " + company + "."
                                     : "Associez le compte WhatsApp Business de " + company + ".",
                          box));
  if (associated) {
    auto* ids = plain("WABA : " + qtext(signup.value("waba_id", Json())) + " · Numéro : " +
                          qtext(signup.value("phone_id", Json())),
                      box, style::TextRole::BodySmall);
    ids->setObjectName("settingsWhatsappIds");
    // The identifiers can be selected with the mouse, so that they can be copied from here.
    ids->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(ids);
  }
  column->addWidget(plain("L’association Meta se fait sur le site sécurisé. Dans le navigateur, vérifiez l’entreprise "
                          "sélectionnée, puis revenez ici pour actualiser son état.",
                          box, style::TextRole::Muted));
  auto* row = new QHBoxLayout;
  auto* open = new QPushButton(associated ? "Gérer l’association sur le site" : "Associer sur le site", box);
  open->setObjectName("settingsWhatsappOpen");
  style::setButtonKind(open, style::ButtonKind::Filled);
  auto* refresh = new QPushButton("Actualiser l’état", box);
  refresh->setObjectName("settingsWhatsappRefresh");
  style::setButtonKind(refresh, style::ButtonKind::Outlined);
  connect(open, &QPushButton::clicked, this, [self]() {
    if (self) self->state_->openWhatsappSite();
  });
  connect(refresh, &QPushButton::clicked, this, [self]() {
    // The association happens in the browser, so this form learns of it only by loading its
    // settings again.
    if (self) self->state_->load();
  });
  row->addWidget(open);
  row->addWidget(refresh);
  row->addStretch(1);
  column->addLayout(row);
  // Kept apart from the form's general error, so a failure of the card's actions appears next to
  // its buttons.
  if (s.cardError()) {
    auto* error = plain(*s.cardError(), box, style::TextRole::BodySmall);
    error->setObjectName("settingsWhatsappError");
    error->setStyleSheet("color:" + modal_frame::errorCss() + ";");
    column->addWidget(error);
  }
  return box;
}

// Tells where the shown values stand with respect to the server. It reads the reply without a
// check, so it may be called only once there is one, as build ensures.
QWidget* SettingsForm::statusLine() {
  const SettingsFormState& s = *state_;
  const Json& reply = *s.reply();
  QPointer<SettingsForm> self(this);
  QFrame* box = card(nullptr);
  box->setObjectName("settingsStatus");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 8, 12, 8);
  auto* icon = new QLabel(box);
  icon->setPixmap(desktop_ui::icon(desktop_ui::Icon::Sync, desktop_ui::desktopMuted(this), 22).pixmap(22, 22));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  QString title;
  // The most pressing state wins: a reply that is both pending and marked with sync_error shows
  // the error's text, and the offline title remains for when neither applies.
  if (reply.contains("sync_error"))
    title = qtext(reply["sync_error"]);
  else if (reply.value("pending_settings", Json()) == Json(true))
    title = "En attente de synchronisation";
  else
    title = "Paramètres disponibles hors ligne";
  auto* titleLabel = plain(title, box, style::TextRole::TitleSmall);
  titleLabel->setObjectName("settingsStatusTitle");
  texts->addWidget(titleLabel);
  texts->addWidget(plain("Synchronisation automatique lorsque l’application est ouverte et connectée.", box,
                         style::TextRole::Muted));
  row->addLayout(texts, 1);
  auto* check = new QToolButton(box);
  check->setObjectName("settingsCheckSync");
  check->setToolTip("Vérifier la synchronisation");
  check->setIcon(desktop_ui::icon(desktop_ui::Icon::Refresh, desktop_ui::desktopMuted(this), 20));
  connect(check, &QToolButton::clicked, this, [self]() {
    if (self) self->state_->load();
  });
  row->addWidget(check);
  return box;
}

// Lists the products by name with a search field and closes its route with the chosen id. Anything
// but an array counts as an empty list, which leaves only the line for no service.
SettingsProductPicker::SettingsProductPicker(Json products, QWidget* parent)
    : QWidget(parent), products_(products.is_array() ? std::move(products) : Json::array()) {
  setObjectName("settingsProductPicker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 16);
  auto* close = new QToolButton;
  close->setObjectName("settingsPickerClose");
  close->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this), 20));
  column->addWidget(business_widgets::businessBar("Service du cycle", {close}));
  // Closing without a choice gives none, which differs from choosing no service: that line returns
  // 0.
  connect(close, &QToolButton::clicked, this, [this]() { company_settings_page::closeRoute(this, std::nullopt); });
  search_ = new QLineEdit(this);
  search_->setObjectName("settingsPickerSearch");
  search_->setPlaceholderText("Rechercher un service");
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(16, 8, 16, 0);
  inner->addWidget(search_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  list_ = new QVBoxLayout(holder);
  list_->setSpacing(4);
  scroll->setWidget(holder);
  inner->addWidget(scroll, 1);
  column->addLayout(inner, 1);
  connect(search_, &QLineEdit::textChanged, this, &SettingsProductPicker::fill);
  fill();
}

Json SettingsProductPicker::filtered(const Json& products, const QString& search) {
  Json out = Json::array();
  if (!products.is_array()) return out;
  for (const Json& p : products) {
    // Compares in lower case anywhere in the name, so "CON" finds "Consultation". An empty search
    // keeps every product, in the given order.
    if (qtext(p.value("name", Json())).toLower().contains(search.toLower())) out.push_back(p);
  }
  return out;
}

void SettingsProductPicker::fill() {
  // takeAt hands the layout item over, so it is deleted here, while its button goes through the
  // event loop. The stretch at the end is an item without a widget.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto add = [this](const QString& text, Json id) {
    auto* line = new QPushButton(text);
    line->setObjectName("settingsPickerLine");
    style::setButtonKind(line, style::ButtonKind::Text);
    line->setStyleSheet("text-align:left;");
    // The id is copied into the handler, so the line still returns the right product after the
    // filtered list is gone.
    connect(line, &QPushButton::clicked, this, [this, id]() { company_settings_page::closeRoute(this, id); });
    list_->addWidget(line);
  };
  // Added outside the filter, so the choice of no service stays at the top whatever is searched.
  add("Aucun service", Json(0));
  for (const Json& p : filtered(products_, search_->text())) add(qtext(p.value("name", Json())), p.value("id", Json()));
  // Takes up the remaining height, which keeps a short list at the top instead of spreading its
  // lines.
  list_->addStretch(1);
}
