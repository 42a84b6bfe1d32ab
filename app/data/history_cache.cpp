/*
 * Answers history requests from the service or from a copy kept in the local store. load() hashes
 * the request into a key, reads the copy under it, and either returns that copy, when it is fresh
 * or the computer is offline, or asks the service. With a copy in hand the request runs inside a
 * Flight, whose wait can stop at a limit while the work goes on. A complete answer is written back
 * under the same key, and a 401 or 403 removes the record. Failures of the store are absorbed here
 * and count as no copy.
 */
#include "app/data/history_cache.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>
#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"

namespace history_cache {

std::string localIsoNow() {
  const std::int64_t micros = app_clock::nowMicros();
  std::int64_t seconds = micros / 1000000, fraction = micros % 1000000;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder: -1
  // microsecond becomes second -1 with fraction 999999.
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
  // Qt's format stops at milliseconds, so the six digits are appended by hand: 1500 microseconds
  // gives 001500.
  return (local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0')))
      .toStdString();
}

std::optional<std::int64_t> parseTime(const std::string& text) {
  // Groups 1 to 3 hold the date, 4 to 6 the time, 7 the fraction, 8 a Z and 9 to 11 a signed
  // offset. Separators may be missing, so 20240305 reads as 2024-03-05.
  static const QRegularExpression form(QStringLiteral(
      "^\\s*([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
      "\\s?(?:(Z|z)|([+-])(\\d\\d)(?::?(\\d\\d))?)?)?\\s*$"));
  const QRegularExpressionMatch m = form.match(QString::fromStdString(text));
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  // Groups that did not match are empty and convert to 0, so a bare date means midnight.
  const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Cut or padded to six digits, so the number is microseconds: .5 gives 500000 and .1234567 gives
  // 123456.
  QString fraction = m.captured(7).left(6);
  while (fraction.size() < 6) fraction.append(QLatin1Char('0'));
  const std::int64_t micros = fraction.toLongLong();
  const QTime time(hour, minute, second);
  QDateTime at;
  if (!m.captured(8).isEmpty()) {
    at = QDateTime(date, time, QTimeZone::utc());
  } else if (!m.captured(9).isEmpty()) {
    const int offset = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
    at = QDateTime(date, time, QTimeZone(m.captured(9) == QLatin1String("-") ? -offset : offset));
  } else {
    at = QDateTime(date, time);  // local time
  }
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch() * 1000 + micros;
}

bool isFresh(const Json& savedAt, std::chrono::seconds maxAge) {
  if (savedAt.is_null()) return false;
  const std::optional<std::int64_t> saved =
      parseTime(savedAt.is_string() ? savedAt.get<std::string>() : savedAt.dump());
  if (!saved) return false;
  const std::int64_t now = app_clock::nowMicros();
  return now - *saved < std::chrono::duration_cast<std::chrono::microseconds>(maxAge).count();
}

std::shared_ptr<Flight> Flight::start(std::function<QCoro::Task<Json>()> work) {
  std::shared_ptr<Flight> flight(new Flight);
  // Held weakly, since a flight owning itself would not be freed; wait() locks it for each
  // awaiter.
  flight->self_ = flight;
  run(flight, std::move(work));  // runs on by itself; the flight keeps the result
  return flight;
}

QCoro::Task<void> Flight::run(std::shared_ptr<Flight> flight, std::function<QCoro::Task<Json>()> work) {
  try {
    flight->value_ = co_await work();
  } catch (...) {
    // Nobody awaits this task, so the exception is kept for result() to rethrow.
    flight->error_ = std::current_exception();
  }
  flight->finish();
}

void Flight::finish() {
  // Set before the waiters resume, because await_resume() returns it and tells them whether the
  // work ended.
  done_ = true;
  std::vector<Waiter> waiters;
  waiters.swap(waiters_);
  for (Waiter& waiter : waiters) {
    if (!*waiter.waiting) continue;  // gave up at its limit
    *waiter.waiting = false;
    waiter.handle.resume();
  }
}

void Flight::Awaiter::await_suspend(std::coroutine_handle<> handle) {
  // finish() and the timer share this flag: the first to find it true clears it and resumes the
  // handle, so the coroutine resumes once.
  waiting = std::make_shared<bool>(true);
  flight->waiters_.push_back({handle, waiting});
  if (limit) {
    // The timer is not cancelled when the work ends first, so it captures the flag and not the
    // awaiter, which may be gone by then.
    QTimer::singleShot(*limit, [waiting = waiting, handle] {
      if (!*waiting) return;
      *waiting = false;
      handle.resume();
    });
  }
}

Json Flight::result() const {
  if (error_) std::rethrow_exception(error_);
  return value_;
}

}  // namespace history_cache

namespace {

std::chrono::milliseconds g_copyWait = std::chrono::seconds(3);
constexpr auto kFreshFor = std::chrono::seconds(300);

const char* const kOfflineText =
    "Cet historique ou cette période n’a pas encore été téléchargé sur cet ordinateur. Connectez-vous pour le charger.";
const char* const kUnavailableText = "Historique indisponible en ligne et aucune copie téléchargée sur cet ordinateur.";

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json fromCopy(const Json& record) {
  Json answer = record["data"];
  answer["local_copy"] = true;
  answer["saved_at"] = record.contains("saved_at") ? record["saved_at"] : Json();
  return answer;
}

QCoro::Task<std::optional<Json>> readCopy(std::string key) {
  try {
    std::optional<std::string> text = co_await local_store::read(key);
    if (!text) co_return std::nullopt;
    Json record = Json::parse(*text, nullptr, false);
    // Text that does not parse, another version or data of another type all count as no copy.
    if (!record.is_object() || !record.contains("version") || !record["version"].is_number() ||
        record["version"] != Json(1) || !record.contains("data") || !record["data"].is_object())
      co_return std::nullopt;
    co_return record;
  } catch (...) {
    co_return std::nullopt;  // a store that refuses is the same as no copy
  }
}

QCoro::Task<bool> storeRecord(std::string key, Json record) {
  try {
    co_await local_store::write(key, compact(record));
    co_return true;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<void> removeRecord(std::string key) {
  try {
    co_await local_store::clear(key);
  } catch (...) {
  }
}

}  // namespace

void HistoryCache::setCopyWait(std::chrono::milliseconds wait) { g_copyWait = wait; }

Json HistoryCache::canonical(const Json& value) {
  if (value.is_object()) {
    // Sorted on the UTF-16 form while the original name is kept for the lookup. The orders differ
    // above U+FFFF: U+1F600 starts with unit D83D and precedes U+FF01, though its UTF-8 bytes
    // follow.
    std::vector<std::pair<std::u16string, std::string>> keys;
    for (auto it = value.begin(); it != value.end(); ++it)
      keys.emplace_back(QString::fromStdString(it.key()).toStdU16String(), it.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& [order, name] : keys) out[name] = canonical(value.at(name));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(canonical(element));
    return out;
  }
  return value;
}

namespace {

// nlohmann writes reals outside 1e-5 .. 1e15 with an exponent ("1e+16",
// "1e-05"); the key's text keeps the script engine's shortest form, and marks
// a whole real with ".0".
std::string realText(double value) {
  if (!std::isfinite(value)) return "null";  // JSON has neither; nlohmann writes null too
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  std::string text = business_api::shortestText(value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void writeCanonical(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += compact(Json(it.key()));
        out += ':';
        writeCanonical(it.value(), out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        writeCanonical(element, out);
      }
      out += ']';
      break;
    }
    // Reals are kept apart from integers, so 1 and 1.0 give different texts and different keys.
    case Json::value_t::number_float:
      out += realText(value.get<double>());
      break;
    default:
      out += compact(value);  // texts, integers, booleans, null
  }
}

}  // namespace

std::string history_cache::canonicalText(const Json& value) {
  std::string out;
  writeCanonical(value, out);
  return out;
}

std::string HistoryCache::key(const std::string& identity, const std::string& companyId, const std::string& action,
                              const Json& params) {
  // An array keeps the parts apart: the pairs a, bc and ab, c would be the same text if joined.
  Json request = Json::array({identity, companyId, action, canonical(params)});
  const std::string text = history_cache::canonicalText(request);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex();
  return "history-v1|" + digest.toStdString();
}

QCoro::Task<Json> HistoryCache::load(std::string identity, std::string action, std::string companyId, Send send,
                                     bool offline, Json params, bool refresh) {
  if (identity.empty()) co_return co_await send();

  const std::string storeKey = key(identity, companyId, action, params);
  const std::optional<Json> copy = co_await readCopy(storeKey);

  // A refresh goes to the service even when offline is set.
  if (offline && !refresh) {
    if (copy) co_return fromCopy(*copy);
    throw ApiFailure(kOfflineText, 0);
  }
  if (!refresh && copy && history_cache::isFresh((*copy).value("saved_at", Json()), kFreshFor)) co_return fromCopy(*copy);

  // Both paths below end with either answer or failure set, and one block then judges the failure.
  std::optional<Json> answer;
  std::exception_ptr failure;
  if (copy) {
    // With a copy in hand the user is not kept waiting: past the limit the
    // copy is shown and the request finishes on its own.
    auto flight = history_cache::Flight::start(send);
    const bool ended = co_await flight->wait(g_copyWait);
    if (!ended) co_return fromCopy(*copy);
    try {
      answer = flight->result();
    } catch (...) {
      failure = std::current_exception();
    }
  } else {
    try {
      answer = co_await send();
    } catch (...) {
      failure = std::current_exception();
    }
  }

  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const ApiFailure& error) {
      if (error.status == 401 || error.status == 403) {
        // handled below: the record goes, the failure goes on
      } else if (error.status != 0 && error.status < 500) {
        // A refusal such as 404 concerns the request itself, so the copy does not stand in for it.
        throw;
      } else if (!copy) {
        throw ApiFailure(kUnavailableText, 0);
      } else {
        // Status 0 or 500 and above means no usable answer, so the copy is returned after the
        // handler.
        failure = nullptr;
      }
    }
    if (!failure) co_return fromCopy(*copy);
    // co_await is not allowed inside a handler, so the removal for 401 and 403 waits until here.
    co_await removeRecord(storeKey);
    std::rethrow_exception(failure);
  }

  const std::string now = history_cache::localIsoNow();
  Json result = *answer;
  if (!result.is_object()) co_return result;
  // Detailed stock sales were asked for but the answer is not marked detailed: it is returned
  // without replacing the stored copy.
  const bool partial = action == "stock_sales" && params.is_object() && params.value("detailed", Json()) == Json(true) &&
                       result.value("detailed", Json()) != Json(true);
  bool stored = false;
  if (!partial) {
    Json record = Json::object();
    record["version"] = 1;
    record["saved_at"] = now;
    // The answer is stored without marks; fromCopy() adds them when it is read.
    record["data"] = *answer;
    stored = co_await storeRecord(storeKey, std::move(record));
  }
  result["local_copy"] = false;
  result["saved_at"] = now;
  result["offline_available"] = stored;
  co_return result;
}
