/*
 * Lets the user choose the client of an image layout in a modal dialog, or create one on the spot.
 * ImageClientPickerState holds the data and runs the network and storage work as coroutines, while
 * the dialog draws that state and passes input back to it. When the state emits changed(), the
 * dialog marks its rows dirty and redraws through refresh(). Loading shows the stored draft and
 * client list before asking the service. A creation keeps one pending request until it is
 * confirmed or definitively refused, and the saving flag blocks leaving the dialog meanwhile.
 */
#include "app/sale/image/windows_image_client_picker.h"

#include <cmath>
#include <set>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/sale/sale_icons.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {

// An ApiFailure is shown with its own message field; other exceptions fall back to what().
std::string failureText(const std::exception& e) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&e)) return api->message;
  return e.what();
}

// Rethrows the stored exception to recover its type. Anything that is not an ApiFailure gives 0,
// which matches none of the status codes tested in load() and create(), so such an error neither
// clears the cache nor drops a pending creation.
std::int64_t failureStatus(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiFailure& e) {
    return e.status;
  } catch (...) {
  }
  return 0;
}

// The fixed text at the end covers thrown values that do not derive from std::exception, so there
// is a message to show for those too.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureText(e);
  } catch (...) {
  }
  return "Erreur inconnue";
}

// Gives an empty string when the request is not an object or lacks the field, so fillForm() can
// read a partial draft.
QString fieldText(const Json& request, const char* name) {
  if (!request.is_object() || !request.contains(name)) return {};
  return QString::fromStdString(catalog_cache::textOf(request[name]));
}

// Turns a missing or malformed "clients" entry into an empty array, so callers can use the result
// as a list without testing it again.
Json listOf(const Json& record) {
  if (record.is_object() && record.contains("clients") && record["clients"].is_array()) return record["clients"];
  return Json::array();
}

const QColor kInk(0x1f, 0x29, 0x37);
const QColor kMuted(0x64, 0x74, 0x8b);
const QColor kAccent(0x25, 0x63, 0xeb);

}  // namespace

// ---------------------------------------------------------------------------

ImageClientPickerState::ImageClientPickerState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(api), cache_(api) {}

// Copies a stored request back into the form fields, so the user sees the values a retry will
// send.
void ImageClientPickerState::fillForm(const Json& request) {
  nom = fieldText(request, "nom");
  prenom = fieldText(request, "prenom");
  telephone = fieldText(request, "telephone");
  email = fieldText(request, "email");
}

// Filters the list held in memory by the current search text. No request is made, which is why
// searching works offline.
Json ImageClientPickerState::shown() const {
  return clients_cache::searchClients(clients, search.toStdString());
}

// Runs in three stages: the stored draft, then the cached list, then the service. The first two
// emit changed() as soon as they have something to show, so a slow connection does not leave the
// dialog empty.
QCoro::Task<void> ImageClientPickerState::load() {
  // The dialog owning this object can be closed while the coroutine is suspended. The guard is
  // tested after the awaits, before members are touched again, and the local copies of api_ and
  // cache_ stay valid in the coroutine frame.
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  const ClientsCache cache = cache_;
  loading = true;
  Q_EMIT changed();
  std::exception_ptr error;
  try {
    const Json draft = co_await WindowsFinanceStore::read(api, kDraftScreen);
    if (!guard) co_return;
    // A draft with a "pending" object means an earlier creation got no final answer. Setting
    // creating opens the form directly on that request instead of the list.
    if (draft.is_object() && draft.contains("pending") && draft["pending"].is_object()) {
      pending = draft["pending"];
      creating = true;
      fillForm(*pending);
      Q_EMIT changed();
    }
    // Kept outside the next if because cache.sync() takes it as its starting record, even when it
    // is empty.
    std::optional<Json> record = co_await cache.read();
    if (!guard) co_return;
    if (record) {
      stored = record;
      clients = listOf(*record);
      status = QStringLiteral("Clients enregistrés · actualisation…");
      Q_EMIT changed();
    }
    Json params = Json::object();
    // One client is enough here: the reply is read just for its can_add flag, and the list itself
    // comes from cache.sync().
    params["page_size"] = 1;
    const Json list = co_await api.call("clients_list", params);
    // Reached when clients_list has succeeded; if that call throws, the cached list stays on
    // screen and the catch below takes over.
    Json next = co_await cache.sync(record);
    if (!guard) co_return;
    stored = next;
    clients = listOf(next);
    // A missing or different value leaves canAdd false, which disables the new client button and
    // makes create() return at once.
    canAdd = list.is_object() && list.contains("can_add") && list["can_add"] == Json(true);
    online = true;
    status = QString::number(clients.size()) + QStringLiteral(" clients · recherche disponible hors ligne");
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is stored here and
    // handled after the block, where the cache can be cleared.
    error = std::current_exception();
  }
  if (error) {
    const std::int64_t code = failureStatus(error);
    if (code == 401 || code == 403) {
      // The account lost its access: the PC's copy of the list goes too.
      try {
        // A failure to clear is ignored, since the copy in memory is emptied below in either case.
        co_await cache.clear();
      } catch (...) {
      }
      if (!guard) co_return;
      // With stored emptied, the status chosen below shows the refusal message instead of claiming
      // that saved clients are available.
      stored.reset();
      clients = Json::array();
    }
    // Needed even outside the 401/403 case: the await that failed may have resumed after this
    // object was destroyed.
    if (!guard) co_return;
    online = false;
    canAdd = false;
    // A record that was read or synced before the failure is still usable, so the text says
    // offline; without one, the error itself is shown.
    status = stored ? QStringLiteral("Hors ligne · clients enregistrés sur cet ordinateur")
                    : QStringLiteral("Clients indisponibles : ") + QString::fromStdString(messageOf(error));
  }
  loading = false;
  Q_EMIT changed();
}

// Sends one creation and returns the new client, or nothing when refused locally or failed. The
// request is fixed in pending before the first await, and a later call reuses it unchanged, with
// the same request_key.
QCoro::Task<std::optional<Json>> ImageClientPickerState::create() {
  if (saving || !online || !canAdd) co_return std::nullopt;
  // The name check applies to a new request; a pending one was already built from checked fields
  // and must go out as it was.
  if (!pending && (nom.trimmed().isEmpty() || prenom.trimmed().isEmpty())) {
    formError = QStringLiteral("Indiquez le nom et le prénom du client.");
    Q_EMIT changed();
    co_return std::nullopt;
  }
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  const ClientsCache cache = cache_;
  // Set before the first suspension, so a second click that arrives while the request runs stops
  // at the test at the top.
  saving = true;
  formError.clear();
  // Built once per creation. Rebuilding it on a retry would make a new request_key, and the retry
  // would no longer be the same request.
  if (!pending) {
    Json request = Json::object();
    request["client_id"] = 0;
    request["request_key"] = business_api::requestKey("client");
    request["nom"] = nom.trimmed().toStdString();
    request["prenom"] = prenom.trimmed().toStdString();
    request["telephone"] = telephone.trimmed().toStdString();
    request["email"] = email.trimmed().toStdString();
    pending = request;
  }
  // A copy in the coroutine frame, because pending is a member and may be gone when the awaits
  // below resume.
  const Json request = *pending;
  Q_EMIT changed();

  std::exception_ptr error;
  long long id = 0;
  try {
    Json draft = Json::object();
    draft["pending"] = request;
    // Stored before it is sent, so a lost answer is retried with the same key.
    co_await WindowsFinanceStore::write(api, kDraftScreen, draft);
    // Not reached when the draft write above throws, so a request that could not be stored is not
    // sent.
    const Json reply = co_await api.call("clients_save", request);
    // A reply without client_id counts as 0 and ends in the failure below. For example, 12 gives
    // id 12, while 0.4 is truncated to 0 and refused.
    const double number = reply.is_object() && reply.contains("client_id") ? business_api::number(reply["client_id"]) : 0;
    id = std::isfinite(number) ? static_cast<long long>(std::trunc(number)) : 0;
    // Handled like the other failures below; unless its status is one of the definitive ones, the
    // pending request is kept for another try.
    if (id < 1) throw ApiFailure("Le serveur ne confirme pas le client créé.");
  } catch (...) {
    error = std::current_exception();
  }

  std::optional<Json> result;
  if (!error) {
    // The result is built from the id in the reply and the fields that were sent, so it does not
    // depend on the list being refreshed.
    Json client = Json::object();
    client["id"] = id;
    for (const char* name : {"nom", "prenom", "telephone", "email"}) client[name] = request.value(name, Json(""));
    try {
      // An empty object has no "pending" entry, so the next load() opens on the list. A failed
      // write is ignored because the client already exists on the service.
      co_await WindowsFinanceStore::write(api, kDraftScreen, Json::object());
    } catch (...) {
    }
    // Read through the guard because stored is a member; if the object is gone, the sync starts
    // without a previous record.
    std::optional<Json> previous = guard ? stored : std::nullopt;
    if (guard) pending.reset();
    try {
      // Brings the cached list up to date with the new client. Its failure does not change the
      // outcome, since result is set just after.
      Json next = co_await cache.sync(previous);
      if (guard) stored = next;
    } catch (...) {
    }
    result = client;
  } else {
    // Statuses taken as a final refusal: the draft and pending are dropped and the fields can be
    // edited again. For example, 422 frees the form, while 500 or a lost connection with status 0
    // keeps the request for a retry.
    static const std::set<std::int64_t> definitive = {400, 401, 403, 409, 422};
    if (definitive.count(failureStatus(error))) {
      try {
        co_await WindowsFinanceStore::write(api, kDraftScreen, Json::object());
      } catch (...) {
      }
      if (guard) pending.reset();
    }
    if (guard) formError = QString::fromStdString(messageOf(error));
  }
  // The result is still returned when this object is gone, but saving and the signal are members
  // and must not be touched then.
  if (!guard) co_return result;
  saving = false;
  Q_EMIT changed();
  co_return result;
}

// ---------------------------------------------------------------------------

namespace {

QLineEdit* formEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromUtf8(name));
  return edit;
}

}  // namespace

// Builds both views once and then draws from the state. The state is a child of the dialog, so Qt
// deletes it with the dialog; coroutines still suspended at that point notice through their guard.
WindowsImageClientPicker::WindowsImageClientPicker(BusinessApi api, std::optional<Json> currentClient, QWidget* parent)
    : QDialog(parent), current_(std::move(currentClient)), state_(new ImageClientPickerState(std::move(api), this)) {
  setObjectName(QStringLiteral("image-client-picker"));
  setModal(true);
  setWindowTitle(QStringLiteral("Choisir un client"));
  setFixedSize(600, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);

  auto* strip = new QHBoxLayout;
  auto* people = new QLabel;
  people->setPixmap(shell_icons::pixmap(QStringLiteral("people"), kAccent, 22));
  strip->addWidget(people);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("picker-title"));
  windows_desktop_style::setTextRole(title_, windows_desktop_style::TextRole::Title);
  strip->addWidget(title_, 1);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("picker-close"));
  close_->setToolTip(QStringLiteral("Fermer"));
  close_->setAutoRaise(true);
  close_->setIcon(shell_icons::icon(QStringLiteral("close"), kInk, 20));
  connect(close_, &QToolButton::clicked, this, &WindowsImageClientPicker::reject);
  strip->addWidget(close_);
  layout->addLayout(strip);

  views_ = new QStackedWidget;
  layout->addWidget(views_, 1);

  // List view.
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("picker-search"));
  search_->setPlaceholderText(QStringLiteral("Nom ou téléphone"));
  search_->addAction(shell_icons::icon(QStringLiteral("search"), kMuted, 18), QLineEdit::LeadingPosition);
  // Each change of the search text makes the rows stale, so the flag is set before refresh(),
  // which would otherwise keep the old ones.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_->search = text;
    rowsDirty_ = true;
    refresh();
  });
  // Enter takes the first client that matches the search. The counter row is not part of shown(),
  // so it has to be clicked.
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    const Json found = state_->shown();
    if (found.is_array() && !found.empty()) pick(found.front());
  });
  top->addWidget(search_, 1);
  newClient_ = new QPushButton(QStringLiteral("Nouveau client"));
  newClient_->setObjectName(QStringLiteral("picker-new"));
  newClient_->setIcon(sale_icons::icon(QStringLiteral("person_add"), kAccent, 18));
  windows_desktop_style::setButtonKind(newClient_, windows_desktop_style::ButtonKind::Outlined);
  connect(newClient_, &QPushButton::clicked, this, &WindowsImageClientPicker::showForm);
  top->addWidget(newClient_);
  listLayout->addLayout(top);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("picker-progress"));
  // An equal minimum and maximum puts a QProgressBar in busy mode, since the length of the loading
  // is unknown.
  progress_->setRange(0, 0);
  progress_->setFixedHeight(3);
  progress_->setTextVisible(false);
  listLayout->addWidget(progress_);
  rows_ = new QListWidget;
  rows_->setObjectName(QStringLiteral("picker-rows"));
  rows_->setUniformItemSizes(false);
  // The row carries its client as JSON text in UserRole. The loading or no result row has no such
  // data and is ignored.
  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QVariant data = item->data(Qt::UserRole);
    if (!data.isValid()) return;
    pick(Json::parse(data.toString().toStdString()));
  });
  listLayout->addWidget(rows_, 1);
  auto* statusRow = new QHBoxLayout;
  statusIcon_ = new QLabel;
  statusRow->addWidget(statusIcon_);
  status_ = new QLabel;
  status_->setTextFormat(Qt::PlainText);
  status_->setObjectName(QStringLiteral("picker-status"));
  windows_desktop_style::setTextRole(status_, windows_desktop_style::TextRole::Muted);
  statusRow->addWidget(status_, 1);
  reload_ = new QToolButton;
  reload_->setObjectName(QStringLiteral("picker-reload"));
  reload_->setToolTip(QStringLiteral("Actualiser les clients"));
  reload_->setAutoRaise(true);
  reload_->setIcon(shell_icons::icon(QStringLiteral("refresh"), kInk, 18));
  connect(reload_, &QToolButton::clicked, this, [this] { state_->load(); });
  statusRow->addWidget(reload_);
  listLayout->addLayout(statusRow);
  views_->addWidget(list);

  // Form view.
  auto* form = new QWidget;
  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  pendingNote_ = new QLabel(QStringLiteral("Une création attend confirmation. Réessayez avec les mêmes informations."));
  pendingNote_->setObjectName(QStringLiteral("picker-pending"));
  pendingNote_->setWordWrap(true);
  pendingNote_->setStyleSheet(QStringLiteral("color: #b45309;"));
  formLayout->addWidget(pendingNote_);
  nom_ = formEdit("picker-nom");
  prenom_ = formEdit("picker-prenom");
  telephone_ = formEdit("picker-telephone");
  email_ = formEdit("picker-email");
  formLayout->addWidget(business_widgets::businessField(nom_, QStringLiteral("Nom *")));
  formLayout->addWidget(business_widgets::businessField(prenom_, QStringLiteral("Prénom *")));
  formLayout->addWidget(business_widgets::businessField(telephone_, QStringLiteral("Téléphone")));
  formLayout->addWidget(business_widgets::businessField(email_, QStringLiteral("E-mail (facultatif)")));
  connect(email_, &QLineEdit::returnPressed, this, [this] { submit(); });
  // textEdited fires for typing but not for setText(). With textChanged, refresh() filling the
  // first field from a draft would trigger takeFields() and overwrite the other three values with
  // the still empty widgets.
  for (QLineEdit* edit : {nom_, prenom_, telephone_, email_})
    connect(edit, &QLineEdit::textEdited, this, [this] { takeFields(); });
  formError_ = new QLabel;
  formError_->setTextFormat(Qt::PlainText);
  formError_->setObjectName(QStringLiteral("picker-form-error"));
  formError_->setWordWrap(true);
  formError_->setStyleSheet(QStringLiteral("color: #dc2626;"));
  formLayout->addWidget(formError_);
  formLayout->addStretch(1);
  auto* footer = new QHBoxLayout;
  back_ = new QPushButton(QStringLiteral("Retour"));
  back_->setObjectName(QStringLiteral("picker-back"));
  windows_desktop_style::setButtonKind(back_, windows_desktop_style::ButtonKind::Text);
  connect(back_, &QPushButton::clicked, this, &WindowsImageClientPicker::showList);
  footer->addWidget(back_);
  footer->addStretch(1);
  save_ = new QPushButton;
  save_->setObjectName(QStringLiteral("picker-save"));
  windows_desktop_style::setButtonKind(save_, windows_desktop_style::ButtonKind::Filled);
  connect(save_, &QPushButton::clicked, this, [this] { submit(); });
  footer->addWidget(save_);
  formLayout->addLayout(footer);
  views_->addWidget(form);

  // The signal does not say what changed, so the rows are rebuilt as well.
  connect(state_, &ImageClientPickerState::changed, this, [this] {
    rowsDirty_ = true;
    refresh();
  });
  // Draws the initial state before load() starts, which then reports its progress through
  // changed().
  refresh();
  search_->setFocus();
  state_->load();
}

// exec() runs its own event loop, so the loading and saving coroutines progress while this call
// blocks. The result() read here is the class's own optional client, which hides the integer
// result() of QDialog.
std::optional<Json> WindowsImageClientPicker::choose(QWidget* parent, BusinessApi api, std::optional<Json> currentClient) {
  WindowsImageClientPicker picker(std::move(api), std::move(currentClient), parent);
  picker.exec();
  return picker.result();
}

// Ignored while saving, so a row cannot close the dialog before the answer to a running creation
// is known.
void WindowsImageClientPicker::pick(const Json& client) {
  if (state_->saving) return;
  result_ = client;
  accept();
}

void WindowsImageClientPicker::showForm() {
  if (state_->saving) return;
  state_->creating = true;
  refresh();
  nom_->setFocus();
}

void WindowsImageClientPicker::showList() {
  if (state_->saving) return;
  // Keeps what was typed in the state, so returning to the form shows it again.
  takeFields();
  state_->creating = false;
  refresh();
  search_->setFocus();
}

void WindowsImageClientPicker::takeFields() {
  state_->nom = nom_->text();
  state_->prenom = prenom_->text();
  state_->telephone = telephone_->text();
  state_->email = email_->text();
}

// Stays on the form when create() returns nothing: the state has then set its error text or
// refused the call. On success the new client becomes the result, as if its row had been picked.
QCoro::Task<void> WindowsImageClientPicker::submit() {
  if (!state_->creating) co_return;
  takeFields();
  auto guard = receiverGuard(this);
  std::optional<Json> created = co_await state_->create();
  // The guard comes first because the dialog may have been destroyed during the await, and result_
  // would then be gone.
  if (!guard || !created) co_return;
  result_ = *created;
  accept();
}

void WindowsImageClientPicker::reject() {
  // No way out while a creation runs: its answer decides what is kept.
  if (state_->saving) return;
  QDialog::reject();
}

// The counter client is recognised by its exact shape, an object holding nothing but id 0. With no
// current client, that row is the one marked; listed clients are matched by comparing ids as text.
bool WindowsImageClientPicker::isCurrent(const Json& client) const {
  const bool counter = client.is_object() && client.contains("id") && client["id"] == Json(0) && client.size() == 1;
  if (!current_ || current_->is_null()) return counter;
  if (counter) return false;
  return catalog_cache::textOf(client.value("id", Json())) == catalog_cache::textOf(current_->value("id", Json()));
}

// Rebuilds the whole list: the counter row first, whatever the search, then the matching clients
// or one message row.
void WindowsImageClientPicker::refreshRows() {
  rowsDirty_ = false;
  rows_->clear();
  auto addRow = [this](const Json& client, const QString& icon, const QString& name, const QString& detail) {
    auto* item = new QListWidgetItem(rows_);
    item->setData(Qt::UserRole, QString::fromStdString(client.dump()));
    // The visible name is drawn by a row widget, not by the item, so the item needs its own text
    // for screen readers.
    item->setData(Qt::AccessibleTextRole, name);
    const bool current = isCurrent(client);
    auto* row = new QWidget;
    // The separate object name lets the style selector reach this row alone, without spreading to
    // the labels inside it.
    row->setObjectName(current ? QStringLiteral("picker-row-current") : QStringLiteral("picker-row"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    if (current) row->setStyleSheet(QStringLiteral("#picker-row-current { background: #e8f0fe; border-radius: 8px; }"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 6, 10, 6);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(sale_icons::icon(icon, current ? kAccent : kMuted, 22).pixmap(22, 22));
    h->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new business_widgets::ElidedLabel(name);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    texts->addWidget(title);
    if (!detail.isEmpty()) {
      auto* sub = new QLabel(detail);
      sub->setTextFormat(Qt::PlainText);
      windows_desktop_style::setTextRole(sub, windows_desktop_style::TextRole::Muted);
      texts->addWidget(sub);
    }
    h->addLayout(texts, 1);
    if (current) {
      auto* check = new QLabel;
      check->setObjectName(QStringLiteral("picker-row-check"));
      check->setPixmap(sale_icons::icon(QStringLiteral("check"), kAccent, 20).pixmap(20, 20));
      h->addWidget(check);
    }
    // A list does not size an item from the widget set on it, so the height is given here: 44 for
    // a name alone, 54 with a second line.
    item->setSizeHint(QSize(0, detail.isEmpty() ? 44 : 54));
    rows_->setItemWidget(item, row);
  };
  // Must stay exactly {"id": 0}, because isCurrent() tests for this single key.
  Json counter = Json::object();
  counter["id"] = 0;
  addRow(counter, QStringLiteral("storefront"), QStringLiteral("Client comptoir"), QString());
  const Json found = state_->shown();
  if (!found.is_array() || found.empty()) {
    auto* item = new QListWidgetItem(state_->loading ? QStringLiteral("Chargement…") : QStringLiteral("Aucun client trouvé"), rows_);
    // Without flags the message row can be neither selected nor activated.
    item->setFlags(Qt::NoItemFlags);
    item->setTextAlignment(Qt::AlignCenter);
    item->setSizeHint(QSize(0, 60));
    return;
  }
  for (const Json& client : found) {
    const std::string phone = client.is_object() ? catalog_cache::textOf(client.value("telephone", Json())) : std::string();
    addRow(client, QStringLiteral("person"), QString::fromStdString(clients_cache::clientName(client)),
           phone.empty() ? QStringLiteral("Téléphone non renseigné") : QString::fromStdString(phone));
  }
}

// Copies the state to the widgets and can be called at any time, since it changes no state value.
// Rows are rebuilt when marked dirty, so switching views does not recreate them.
void WindowsImageClientPicker::refresh() {
  const ImageClientPickerState& s = *state_;
  const bool form = s.creating;
  title_->setText(form ? QStringLiteral("Nouveau client") : QStringLiteral("Choisir un client"));
  setFixedSize(600, form ? 430 : 520);
  // The indexes follow the order of the addWidget calls in the constructor: 0 is the list, 1 the
  // form.
  views_->setCurrentIndex(form ? 1 : 0);
  close_->setEnabled(!s.saving);
  newClient_->setEnabled(s.canAdd && s.online);
  progress_->setVisible(s.loading);
  reload_->setEnabled(!s.loading);
  status_->setText(s.status);
  statusIcon_->setPixmap(s.online ? sale_icons::icon(QStringLiteral("check_circle"), QColor(0x16, 0xa3, 0x4a), 18).pixmap(18, 18)
                                  : shell_icons::pixmap(QStringLiteral("cloud_off"), kMuted, 18));
  if (rowsDirty_) refreshRows();

  pendingNote_->setVisible(s.pending.has_value());
  // A pending request locks the fields, because a retry sends the stored request and would ignore
  // edits made here.
  const bool editable = !s.saving && !s.pending;
  const std::pair<QLineEdit*, const QString*> fields[] = {
      {nom_, &s.nom}, {prenom_, &s.prenom}, {telephone_, &s.telephone}, {email_, &s.email}};
  for (const auto& [edit, text] : fields) {
    // setText() moves the cursor to the end, so a field that already matches is left alone while
    // the user types in it.
    if (edit->text() != *text) edit->setText(*text);
    edit->setEnabled(editable);
  }
  formError_->setText(s.formError);
  formError_->setVisible(!s.formError.isEmpty());
  back_->setEnabled(!s.saving);
  save_->setText(s.saving ? QStringLiteral("Enregistrement…")
                          : (s.pending ? QStringLiteral("Réessayer") : QStringLiteral("Créer et sélectionner")));
  save_->setEnabled(s.mayCreate());
}
