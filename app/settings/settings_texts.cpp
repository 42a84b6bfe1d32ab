/*
 * Turns loosely typed JSON values and caught exceptions into the flags and texts the settings
 * screens show, and reads one section with a failed call folded into the result instead of thrown.
 */
#include "app/settings/settings_texts.h"

#include "app/data/api_failure.h"

namespace settings_texts {

bool settingOn(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  if (value.is_number_float()) return value.get<double>() == 1.0;
  if (value.is_string()) return value.get<std::string>() == "1";
  return false;
}

std::string text(const Json& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  // The number 12 becomes "12" and true becomes "true".
  return value.dump();
}

QString qtext(const Json& value) { return QString::fromStdString(text(value)); }

ScreenQuestion question(const QString& text) {
  ScreenQuestion q;
  q.title = QStringLiteral("Confirmer");
  q.text = text;
  q.cancel = QStringLiteral("Annuler");
  q.accept = QStringLiteral("Continuer");
  return q;
}

QString failureText(const std::exception_ptr& failure) {
  try {
    // Rethrowing is how the type behind an exception_ptr is found; a null pointer skips it and
    // ends at the connection text.
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    return QString::fromStdString(api.message);
  } catch (...) {
  }
  return QString::fromUtf8(kConnection);
}

QCoro::Task<SectionRead> readSection(BusinessApi api, std::string section) {
  Json params = Json::object();
  params["section"] = std::move(section);
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api.call("settings_get", std::move(params));
  } catch (...) {
    failure = std::current_exception();
  }
  SectionRead read;
  // Exactly one of the two fields gets set, so a caller can test reply alone.
  if (failure || !answer.is_object())
    read.error = failureText(failure);
  else
    read.reply = std::move(answer);
  co_return read;
}

}  // namespace settings_texts
