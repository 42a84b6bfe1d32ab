#include "app/agenda/windows_events_report.h"

#include <QRegularExpression>

#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"

namespace windows_events_report {

std::optional<QDateTime> eventCivilDate(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text = QString::fromStdString(catalog_cache::textOf(value));
  static const QRegularExpression dayZero(QStringLiteral("^\\d{4}-\\d{2}-00"));
  if (dayZero.match(text).hasMatch()) text.replace(8, 2, QStringLiteral("01"));
  const QDateTime parsed = calendar_store::parseDateTime(text.toStdString());
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

}  // namespace windows_events_report
