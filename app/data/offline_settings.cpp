/*
 * Each settings section is kept as one stored record holding a snapshot of the service's copy and
 * a patch of values still to be sent. The public load, save, discard and sync take the general
 * lock and hand over to the matching Unlocked helper, which reads the record, changes it and
 * writes it back. A waiting patch goes through flush, the one place that compares it with the
 * online values and sends it. Callers get the form's data from view, which lays the patch over the
 * snapshot and throws a stored refusal. With an empty identity nothing is stored: load and save
 * talk to the service directly, discard and sync do nothing.
 */
#include "app/data/offline_settings.h"

#include <QRegularExpression>
#include <QString>

#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/general_lock.h"
#include "app/data/sale_preference.h"
#include "app/data/store_keys.h"
#include "app/data/store_record.h"

using store_record::member;
using store_record::objectOf;

namespace {

const char* const kRefused = "Accès refusé.";

// These two codes block the section: once stored, they make view and checkAccess throw, and a
// later offline failure does not replace them.
bool refusedCode(const Json& code) { return code == Json(401) || code == Json(403); }

// Number 1 and text "1" count as true, but 2 or the text "true" match neither this nor falsy, so
// same can only equate those by their text.
bool truthy(const Json& value) {
  return (value.is_boolean() && value.get<bool>()) || (value.is_number() && value.get<double>() == 1) ||
         (value.is_string() && value.get<std::string>() == "1");
}

bool falsy(const Json& value) {
  return (value.is_boolean() && !value.get<bool>()) || (value.is_number() && value.get<double>() == 0) ||
         (value.is_string() && value.get<std::string>() == "0");
}

Json sectionParams(const std::string& section) {
  Json params = Json::object();
  params["section"] = section;
  return params;
}

QCoro::Task<Json> settingsGet(BusinessApi api, std::string section) {
  Json params = sectionParams(section);
  co_return co_await api.call("settings_get", std::move(params));
}

QCoro::Task<Json> settingsSave(BusinessApi api, std::string section, Json revision, Json values) {
  Json params = sectionParams(section);
  params["revision"] = std::move(revision);
  params["values"] = std::move(values);
  co_return co_await api.call("settings_save", std::move(params));
}

// A waiting patch takes the flush path, so the form never gets an online copy that hides values
// still to be sent. Without a patch the section is fetched, and the stored snapshot serves only
// when the failure is an offline one.
QCoro::Task<Json> loadUnlocked(BusinessApi api, std::string section) {
  Json record = co_await OfflineSettings::read(api, section);
  if (!objectOf(record, "patch").empty()) {
    record = co_await OfflineSettings::flush(api, section, std::move(record));
    co_return OfflineSettings::view(record);
  }
  Json reply;
  // The failure is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the steps below must await a write.
  std::exception_ptr failure;
  try {
    reply = co_await settingsGet(api, section);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    record["snapshot"] = reply;
    record["saved_at"] = store_record::isoNow();
    // A successful answer lifts an earlier refusal or error, which would otherwise still block the
    // section at the next offline load.
    record.erase("error_code");
    record.erase("error");
    co_await OfflineSettings::write(api, section, record);
    co_return reply;
  }
  std::optional<std::int64_t> status = store_record::apiStatus(failure);
  // The refusal is stored so that it outlives the connection: after a 403, an offline load finds
  // the code in the record and view throws instead of showing the old snapshot.
  if (status && (*status == 401 || *status == 403)) {
    record["error_code"] = *status;
    record["error"] = store_record::failureText(failure);
    co_await OfflineSettings::write(api, section, record);
  }
  if (OfflineSettings::offline(failure) && member(record, "snapshot").is_object()) {
    Json view = OfflineSettings::view(record);
    view["offline_settings"] = true;
    co_return view;
  }
  std::rethrow_exception(failure);
}

// The record is built anew rather than edited, so an earlier error such as a 409 is not carried
// over and the patch is tried again. A stored 401 or 403 stops the save before anything changes.
QCoro::Task<Json> saveUnlocked(BusinessApi api, std::string section, Json data, Json values) {
  Json record = co_await OfflineSettings::read(api, section);
  OfflineSettings::checkAccess(record);
  Json patch = objectOf(record, "patch");
  Json fresh = Json::object();
  const Json& queued = member(record, "queued_at");
  fresh["queued_at"] = queued.is_null() ? Json(store_record::isoNow()) : queued;
  if (record.contains("saved_at")) fresh["saved_at"] = record["saved_at"];
  // The base of a waiting patch never moves: it is what the patch was typed on.
  fresh["snapshot"] = patch.empty() ? data : member(record, "snapshot");
  // New values go over the waiting ones name by name: a patch {a: 1, b: 2} with typed {b: 3}
  // becomes {a: 1, b: 3}.
  for (const auto& [name, value] : values.items()) patch[name] = value;
  fresh["patch"] = std::move(patch);
  // The patch is stored before the service is called, so the typed values survive if the program
  // ends during the exchange. With an empty patch, flush returns at once and this is the only
  // write.
  co_await OfflineSettings::write(api, section, fresh);
  fresh = co_await OfflineSettings::flush(api, section, std::move(fresh));
  co_return OfflineSettings::view(fresh);
}

QCoro::Task<void> discardUnlocked(BusinessApi api, std::string section) {
  // The online copy is fetched first: if that fails, the exception leaves the stored record and
  // its patch as they were.
  Json reply = co_await settingsGet(api, section);
  Json record = Json::object();
  record["snapshot"] = std::move(reply);
  co_await OfflineSettings::write(api, section, std::move(record));
}

QCoro::Task<void> syncUnlocked(BusinessApi api) {
  for (const std::string& section : OfflineSettings::sections()) {
    Json record = co_await OfflineSettings::read(api, section);
    // A section held by an online change or a refusal waits for the user.
    if (record.contains("error") && business_api::number(member(record, "error_code")) != 0) continue;
    co_await OfflineSettings::flush(api, section, std::move(record));
  }
}

}  // namespace

const std::vector<std::string>& OfflineSettings::sections() {
  static const std::vector<std::string> names = {"company", "operation", "print", "modules", "whatsapp"};
  return names;
}

// Rethrowing is the way to learn the type behind an exception_ptr. The result depends on the
// wording of the message, so changing either phrase where it is raised would make such failures
// count as ordinary errors. A null pointer gives false.
bool OfflineSettings::offline(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    return api.status == 0 && (api.message.find("Internet indisponible") != std::string::npos ||
                               api.message.find("trop de temps") != std::string::npos);
  } catch (...) {
  }
  return false;
}

std::string OfflineSettings::key(const BusinessApi& api, const std::string& section) {
  return store_keys::of(store_keys::kSettings, api, section);
}

QCoro::Task<Json> OfflineSettings::read(BusinessApi api, std::string section) {
  if (api.identity().empty()) co_return Json::object();
  std::optional<Json> stored = co_await store_record::readObject(key(api, section), "Réglages locaux illisibles.");
  co_return stored ? std::move(*stored) : Json::object();
}

QCoro::Task<void> OfflineSettings::write(BusinessApi api, std::string section, Json record) {
  if (api.identity().empty()) co_return;
  co_await store_record::writeObject(key(api, section), record);
  sale_preference::SettingsWritten hook = sale_preference::settingsWritten();
  if (!hook) co_return;
  // The settings are written; a sale screen that cannot follow changes nothing.
  try {
    co_await hook(api, section, std::move(record));
  } catch (...) {
  }
}

QCoro::Task<Json> OfflineSettings::load(BusinessApi api, std::string section) {
  if (api.identity().empty()) co_return co_await settingsGet(api, section);
  // The guard lives until the coroutine ends and so covers the network wait too. Releasing it
  // between the read and the write would let another save slip in and be overwritten.
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_return co_await loadUnlocked(api, section);
}

QCoro::Task<Json> OfflineSettings::save(BusinessApi api, std::string section, Json data, Json values) {
  if (!values.is_object()) values = Json::object();
  const Json& fields = member(data, "fields");
  bool direct = api.identity().empty();
  // One secret-like name is enough to send every value directly: with {"name", "api_key"} neither
  // is queued, and a failure reaches the caller instead of leaving a patch.
  for (const auto& [name, value] : values.items()) {
    if (secretLike(name, fields)) direct = true;
  }
  // A secret is never kept on this PC: the whole save goes to the service.
  if (direct) co_return co_await settingsSave(api, section, member(data, "revision"), values);
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_return co_await saveUnlocked(api, section, std::move(data), std::move(values));
}

QCoro::Task<void> OfflineSettings::discard(BusinessApi api, std::string section) {
  if (api.identity().empty()) co_return;
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_await discardUnlocked(api, section);
}

QCoro::Task<void> OfflineSettings::sync(BusinessApi api) {
  if (api.identity().empty()) co_return;
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_await syncUnlocked(api);
}

// Three values are compared for each patched name: the snapshot's (what the user saw), the typed
// one and the current online one. A failed exchange is not thrown but noted in the returned
// record, so callers must look at its error fields or pass it to view. The caller must already
// hold the general lock, as this method does not take it.
QCoro::Task<Json> OfflineSettings::flush(BusinessApi api, std::string section, Json record) {
  Json patch = objectOf(record, "patch");
  if (patch.empty()) co_return record;
  record["attempted_at"] = store_record::isoNow();
  std::exception_ptr failure;
  try {
    Json online = co_await settingsGet(api, section);
    const Json onlineValues = objectOf(online, "values");
    const Json baseValues = objectOf(member(record, "snapshot"), "values");
    std::string conflicts;
    Json remaining = Json::object();
    for (const auto& [name, value] : patch.items()) {
      const Json& now = member(onlineValues, name.c_str());
      const Json& base = member(baseValues, name.c_str());
      // With 5 in the snapshot and 7 typed, an online 5 is sent as 7, an online 7 needs no
      // sending, and an online 6 is a conflict.
      if (!same(now, base) && !same(now, value)) conflicts += (conflicts.empty() ? "" : ", ") + name;
      if (!same(now, value)) remaining[name] = value;
    }
    // A single conflict holds back the whole patch, including names that did not conflict, so a
    // section is never saved in part.
    if (!conflicts.empty()) {
      record["error_code"] = 409;
      record["error"] = "Modification en ligne détectée (" + conflicts +
                        "). Votre saisie est conservée. Rechargez les valeurs en ligne ou contactez votre "
                        "administrateur.";
    } else {
      Json snapshot = online;
      // The revision comes from the copy just compared, not from the older snapshot. When the
      // online values already equal the patch, no save is sent and that copy becomes the snapshot.
      if (!remaining.empty()) snapshot = co_await settingsSave(api, section, member(online, "revision"), remaining);
      record["snapshot"] = std::move(snapshot);
      const std::string now = store_record::isoNow();
      record["saved_at"] = now;
      record["synced_at"] = now;
      // The patch goes only after the save has answered. If the call throws, control jumps to the
      // handler with the patch still in the record.
      record.erase("patch");
      record.erase("error_code");
      record.erase("error");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Being offline says nothing about access, so it must not overwrite a stored 401 or 403; doing
  // so would reopen a refused section.
  if (failure && !(offline(failure) && refusedCode(member(record, "error_code")))) {
    record["error"] = store_record::failureText(failure);
    record["error_code"] = store_record::failureCode(failure);
  }
  co_await write(api, section, record);
  co_return record;
}

// A snapshot value 1 with a patched 2 shows as 2, with pending_settings true. The record itself is
// not changed, since the merge works on copies.
Json OfflineSettings::view(const Json& record) {
  checkAccess(record);
  Json view = objectOf(record, "snapshot");
  Json values = objectOf(view, "values");
  const Json patch = objectOf(record, "patch");
  for (const auto& [name, value] : patch.items()) values[name] = value;
  view["values"] = std::move(values);
  view["pending_settings"] = !patch.empty();
  if (record.contains("error")) view["sync_error"] = record["error"];
  return view;
}

void OfflineSettings::checkAccess(const Json& record) {
  const Json& code = member(record, "error_code");
  if (!refusedCode(code)) return;
  const Json& error = member(record, "error");
  // The stored refusal is raised with its original status, so callers handle it like one that has
  // just come from the service. The fixed text stands in when no message was stored.
  throw ApiFailure(error.is_string() ? error.get<std::string>() : kRefused, code.get<std::int64_t>());
}

bool OfflineSettings::same(const Json& a, const Json& b) {
  if (catalog_cache::textOf(a) == catalog_cache::textOf(b)) return true;
  return (truthy(a) && truthy(b)) || (falsy(a) && falsy(b));
}

bool OfflineSettings::secretLike(const std::string& field, const Json& fields) {
  const Json& type = member(member(fields, field.c_str()), "type");
  if (type == Json("password")) return true;
  // Any case: "Password", "API_TOKEN" and "apiKey" are secrets as much as "token".
  static const QRegularExpression pattern(QStringLiteral("token|secret|password|auth_token|api[_-]?key"),
                                          QRegularExpression::CaseInsensitiveOption);
  // The match may fall anywhere in the name, so "print_token_id" counts as a secret too. A field
  // typed "password" is caught above whatever its name.
  return pattern.match(QString::fromStdString(field)).hasMatch();
}
