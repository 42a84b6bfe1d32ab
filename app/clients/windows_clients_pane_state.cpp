/*
 * Holds what the clients pane shows and runs its service calls as coroutines, emitting changed as
 * the values move. Typing starts a timer whose end loads the first page; each load takes a new
 * generation number and writes its answer only while that number is current. A failed load goes to
 * failed(), which clears the local client list, shows it in place of the page, or just reports the
 * error. save() freezes the form as a pending request and stores it before sending, and restore(),
 * which has to succeed before the form opens, reads it back.
 */
#include <algorithm>

#include <QTimer>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/clients/windows_clients_pane.h"

namespace {
// In milliseconds and shared by all instances; variables rather than constants so that
// setDebounce() can change them.
int searchDelay = 250;
int columnDelay = 300;

// The service no longer grants access to the clients; failed() then also removes the local copy of
// the list.
bool refusal(const ApiFailure& failure) { return failure.status == 401 || failure.status == 403; }

// Rethrows the stored error to find its type, so it must not be null. ApiFailure is tried first
// for its own message field.
QString textOfFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiFailure& failure) {
    return QString::fromStdString(failure.message);
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
    return QStringLiteral("Erreur inconnue.");
  }
}
}  // namespace

// These are at once the filter names of "clients_list", the fields of a client map and the fields
// of a save, in the order of columns_.
const std::array<std::string, 4>& WindowsClientsPaneState::columnKeys() {
  static const std::array<std::string, 4> keys = {"nom", "prenom", "telephone", "email"};
  return keys;
}

void WindowsClientsPaneState::setDebounce(int searchMs, int columnMs) {
  searchDelay = searchMs;
  columnDelay = columnMs;
}

WindowsClientsPaneState::WindowsClientsPaneState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this]() {
    // New filters give a new list, in which the old offset has no meaning.
    offset_ = 0;
    load();
  });
}

WindowsClientsPaneState::~WindowsClientsPaneState() { stop(); }

// Created on first use. load() takes a copy of it, which stays valid if the state is deleted
// during a call.
ClientsCache& WindowsClientsPaneState::cache() {
  if (!cache_) cache_.emplace(api_);
  return *cache_;
}

void WindowsClientsPaneState::stop() {
  timer_->stop();
  ++generation_;
}

long long WindowsClientsPaneState::count() const {
  if (offline_) return offlineMatches_;
  const Json total = lastReply_.value("total_count", Json());
  if (total.is_number()) return static_cast<long long>(business_api::number(total));
  if (total.is_string()) return static_cast<long long>(business_api::number(total));
  return static_cast<long long>(rows_.size());
}

QString WindowsClientsPaneState::currency() const {
  const Json value = lastReply_.value("currency", Json());
  const std::string text = catalog_cache::textOf(value);
  return text.empty() ? QStringLiteral("GDES") : QString::fromStdString(text);
}

// Each keystroke restarts the pause. The generation moves at once, so an answer to the old text
// cannot land during the pause; loading_ may stay set until the next load clears it.
void WindowsClientsPaneState::schedule(int delayMs) {
  timer_->stop();
  ++generation_;
  timer_->start(delayMs);
  emit changed();
}

void WindowsClientsPaneState::setSearch(const QString& text) {
  search_ = text;
  schedule(searchDelay);
}

void WindowsClientsPaneState::setColumn(int index, const QString& text) {
  // An index outside 0 to 3 throws instead of writing past the array.
  columns_.at(static_cast<std::size_t>(index)) = text;
  if (editing_) {
    emit changed();
    return;
  }
  schedule(columnDelay);
}

void WindowsClientsPaneState::cancelEdit() {
  editing_.reset();
  for (QString& c : columns_) c.clear();
  emit changed();
  // The offset is kept, but the cleared inputs no longer filter, so the page can hold other
  // clients than before the edit.
  load();
}

void WindowsClientsPaneState::next() { goTo(offset_ + kPageSize); }

void WindowsClientsPaneState::previous() { goTo(offset_ - kPageSize); }

void WindowsClientsPaneState::goTo(int offset) {
  // From offset 0, previous() asks for -50 and gets 0 again; past the upper end the last allowed
  // offset is loaded.
  offset_ = std::clamp(offset, 0, kMaxOffset);
  load();
}

// A client must match the search and each filled column. Both sides go through searchKey(), so
// they are compared in the same form, and a match anywhere in the value is enough.
Json WindowsClientsPaneState::filterLocal(const Json& clients, const std::string& search,
                                          const std::array<QString, 4>& columns) {
  const Json found = clients_cache::searchClients(clients, search);
  std::array<std::string, 4> wanted;
  for (std::size_t i = 0; i < columns.size(); ++i) wanted[i] = catalog_cache::searchKey(columns[i].toStdString());
  Json out = Json::array();
  for (const Json& client : found) {
    bool keep = true;
    for (std::size_t i = 0; i < wanted.size() && keep; ++i) {
      if (wanted[i].empty()) continue;
      // An entry that is not a map reads as empty text and so fails any filled column.
      const Json value = client.is_object() ? client.value(columnKeys()[i], Json()) : Json();
      keep = catalog_cache::searchKey(catalog_cache::textOf(value)).find(wanted[i]) != std::string::npos;
    }
    if (keep) out.push_back(client);
  }
  return out;
}

// Takes the newest generation number, which makes earlier loads obsolete. After each co_await the
// object may be gone, so members are touched only once the guard has been checked.
QCoro::Task<void> WindowsClientsPaneState::load() {
  const int generation = ++generation_;
  loading_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // Copies of what the request asks with: an offline answer must use the same filters and offset,
  // even if the pane is closed in the meantime.
  Snapshot taken{cache(), search_.toStdString(), columns_, offset_};
  Json params = Json::object();
  params["search"] = search_.toStdString();
  params["offset"] = offset_;
  params["page_size"] = kPageSize;
  for (std::size_t i = 0; i < columns_.size(); ++i) params[columnKeys()[i]] = columns_[i].toStdString();

  std::exception_ptr error;
  try {
    Json reply = co_await api.call("clients_list", params);
    // An obsolete load leaves loading_ alone, because the action that replaced it now owns that
    // flag.
    if (!guard || generation != guard->generation_) co_return;
    Json list = Json::array();
    // Points into reply, so the rows are copied out before reply is moved into lastReply_ below.
    const Json* source = nullptr;
    if (reply.contains("clients") && reply["clients"].is_array()) source = &reply["clients"];
    else if (reply.contains("rows") && reply["rows"].is_array()) source = &reply["rows"];
    if (source)
      for (const Json& row : *source)
        if (row.is_object()) list.push_back(row);
    // Only a JSON true counts; an absent or differently typed value means there is no next page.
    more_ = reply.value("more", Json(false)) == Json(true);
    lastReply_ = std::move(reply);
    rows_ = std::move(list);
    message_.clear();
    offline_ = false;
    // Shows the page before the local list is refreshed; loading_ stays set until that has ended
    // too.
    emit changed();
    if (!listRefreshed_) {
      // The first good load (since opening or the last save) also refreshes
      // the local client list; the attempt counts even when it fails.
      listRefreshed_ = true;
      try {
        std::optional<Json> stored = co_await taken.cache.read();
        co_await taken.cache.sync(std::move(stored));
      } catch (const ApiFailure& failure) {
        // A refusal here is handled like one of the page itself. Other failures are dropped, since
        // the page is already on screen.
        if (refusal(failure)) error = std::current_exception();
      } catch (...) {
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  // C++ does not allow co_await inside a catch block, so the error is kept and handled here.
  if (error) co_await failed(guard, taken, error, generation);
  if (guard && generation == guard->generation_) {
    guard->loading_ = false;
    emit guard->changed();
  }
}

// Has three outcomes: 401 or 403 empties the local list and the screen, status 0 or from 500 up
// shows the local list, and anything else, such as 404, changes only the message and keeps the
// rows.
QCoro::Task<void> WindowsClientsPaneState::failed(ReceiverGuard<WindowsClientsPaneState> guard, Snapshot taken,
                                                  std::exception_ptr error, int generation) {
  // The pane may be gone: the local list is still cleared or read, and the
  // screen changes only while this load is the current one.
  ClientsCache& local = taken.cache;
  // Asked again after each co_await, as the pane can close or a newer load can start during the
  // wait.
  const auto current = [&]() { return guard && generation == guard->generation_; };
  std::optional<ApiFailure> failure;
  try {
    std::rethrow_exception(error);
  } catch (const ApiFailure& f) {
    failure = f;
  } catch (...) {
  }
  if (failure && refusal(*failure)) {
    try {
      co_await local.clear();
    } catch (...) {
    }
    if (!current()) co_return;
    guard->rows_ = Json::array();
    guard->lastReply_ = Json::object();
    guard->offline_ = false;
    guard->more_ = false;
    guard->message_ = QString::fromStdString(failure->message);
    emit guard->changed();
    co_return;
  }
  if (failure && (failure->status == 0 || failure->status >= 500)) {
    std::optional<Json> stored;
    QString unreadable;
    bool readFailed = false;
    try {
      stored = co_await local.read();
    } catch (const std::exception& e) {
      readFailed = true;
      unreadable = QString::fromUtf8(e.what());
    } catch (...) {
      readFailed = true;
    }
    if (!current()) co_return;
    guard->offline_ = true;
    // Without these rights the pane hides its inputs and edit buttons, which makes the offline
    // list read-only.
    guard->lastReply_ = Json{{"can_add", false}, {"can_edit", false}};
    if (readFailed) {
      guard->rows_ = Json::array();
      guard->lastReply_ = Json::object();
      guard->more_ = false;
      guard->offlineMatches_ = 0;
      guard->message_ = QStringLiteral("Cache des contacts inaccessible : ") + unreadable;
    } else if (!stored) {
      // Nothing was stored, so the service's own failure is shown instead of the offline notice.
      guard->rows_ = Json::array();
      guard->more_ = false;
      guard->offlineMatches_ = 0;
      guard->message_ = QString::fromStdString(failure->message);
    } else {
      const Json matches = filterLocal((*stored)["clients"], taken.search, taken.columns);
      Json page = Json::array();
      const std::size_t from = static_cast<std::size_t>(taken.offset);
      for (std::size_t i = from; i < matches.size() && page.size() < static_cast<std::size_t>(kPageSize); ++i)
        page.push_back(matches[i]);
      guard->rows_ = std::move(page);
      guard->offlineMatches_ = static_cast<long long>(matches.size());
      // With 120 matches, offset 50 shows 50 rows and has more, as 120 exceeds 100; offset 100
      // shows the last 20 and has none.
      guard->more_ = matches.size() > from + kPageSize;
      guard->message_ = kOfflineMessage;
    }
    emit guard->changed();
    co_return;
  }
  if (!current()) co_return;
  guard->message_ = textOfFailure(error);
  emit guard->changed();
}

// Takes the row by value, because it must last through the call while the table may be rebuilt.
// The new generation keeps a running list load from writing over the edit.
QCoro::Task<void> WindowsClientsPaneState::edit(Json row) {
  timer_->stop();
  ++generation_;
  busy_ = true;
  loading_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  Json params = Json::object();
  params["client_id"] = row.value("id", Json());
  try {
    Json reply = co_await api.call("clients_get", params);
    if (!guard) co_return;
    // Falls back to the row from the table when the reply holds no client map.
    Json client = reply.contains("client") && reply["client"].is_object() ? reply["client"] : row;
    // Kept inside the client map so that buildPayload() can send back the revision this edit
    // started from.
    client["revision"] = reply.value("revision", Json());
    for (std::size_t i = 0; i < columns_.size(); ++i)
      columns_[i] = QString::fromStdString(catalog_cache::textOf(client.value(columnKeys()[i], Json())));
    // Set last, once the inputs are filled; if the call fails, the previous form and its texts
    // stay as they were.
    editing_ = std::move(client);
  } catch (...) {
    if (!guard) co_return;
    message_ = textOfFailure(std::current_exception());
  }
  busy_ = false;
  loading_ = false;
  emit changed();
}

// A new client is sent with the id 0 and no revision. Each call makes a new request key, so save()
// builds a payload just once per request.
Json WindowsClientsPaneState::buildPayload() const {
  Json payload = Json::object();
  payload["client_id"] = editing_ ? editing_->value("id", Json(0)) : Json(0);
  if (editing_) payload["revision"] = editing_->value("revision", Json());
  payload["request_key"] = business_api::requestKey("client");
  for (std::size_t i = 0; i < columns_.size(); ++i) payload[columnKeys()[i]] = columns_[i].toStdString();
  // These two fields have no input in the pane; they are sent back as fetched, with null as an
  // empty text.
  if (editing_) {
    for (const char* key : {"adresse", "nifcin"}) {
      const Json value = editing_->value(key, Json());
      payload[key] = value.is_null() ? Json("") : value;
    }
  }
  return payload;
}

QCoro::Task<void> WindowsClientsPaneState::save() {
  timer_->stop();
  ++generation_;
  busy_ = true;
  loading_ = true;
  if (!pending_) pending_ = buildPayload();  // never rebuilt: a resumed save is the same request
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // A copy, since pending_ disappears with the object while the calls below go on.
  const Json payload = *pending_;
  std::exception_ptr error;
  bool sent = false;
  try {
    Json stored = Json::object();
    stored["pending"] = payload;
    // Stored before it is sent: if the program ends during the call, restore() finds the request
    // again. If this write fails, nothing is sent.
    co_await WindowsFinanceStore::write(api, kFormScreen, stored);
    co_await api.call("clients_save", payload);
    // From here on the save counts as done; a failure to clear the stored form below does not turn
    // it into a failed one.
    sent = true;
    if (guard) guard->pending_.reset();
    co_await WindowsFinanceStore::write(api, kFormScreen, Json::object());
  } catch (...) {
    error = std::current_exception();
  }
  if (!sent) {
    bool definitive = false;
    try {
      std::rethrow_exception(error);
    } catch (const ApiFailure& failure) {
      // With these codes the service has answered no, so the request is dropped and a corrected
      // form gets a new key. After other failures, such as a 500, the outcome is unknown and the
      // request waits for a resume.
      definitive = failure.status == 400 || failure.status == 401 || failure.status == 403 ||
                   failure.status == 409 || failure.status == 422;
    } catch (...) {
    }
    // A refusal settles the stored form even once the pane is closed, as a
    // success does: otherwise the next opening would wait on it for ever.
    if (definitive) {
      if (guard) guard->pending_.reset();
      try {
        co_await WindowsFinanceStore::write(api, kFormScreen, Json::object());
      } catch (...) {
      }
    }
  }
  if (!guard) co_return;
  if (sent) {
    // Makes the load below refresh the local client list, which does not have this save yet.
    listRefreshed_ = false;
    editing_.reset();
    for (QString& c : columns_) c.clear();
    if (error) message_ = textOfFailure(error);
    else message_.clear();
    co_await load();
    if (!guard) co_return;
  } else {
    // The inputs and the edited client are kept, so the user can correct the form or resume the
    // request.
    message_ = textOfFailure(error);
  }
  busy_ = false;
  loading_ = false;
  emit changed();
}

QCoro::Task<void> WindowsClientsPaneState::restore() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  std::optional<Json> pending;
  try {
    Json stored = co_await WindowsFinanceStore::read(api, kFormScreen);
    // A settled form is stored as an empty map, which leaves pending without a value.
    if (stored.contains("pending") && stored["pending"].is_object()) pending = stored["pending"];
  } catch (...) {
    if (!guard) co_return;
    // ready_ is left as it was: at the first opening the inputs stay locked and no list is loaded
    // until a retry succeeds, so a stored request cannot be overlooked.
    message_ = textOfFailure(std::current_exception());
    emit changed();
    co_return;
  }
  if (!guard) co_return;
  pending_ = std::move(pending);
  ready_ = true;
  message_.clear();
  emit changed();
  co_await load();
}
