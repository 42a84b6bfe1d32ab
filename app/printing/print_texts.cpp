/*
 * Gives the text form of document values, a session name fit for a job or file, and the line icons
 * of printing. sessionName runs the value through textOf and then print_bridge::safeName. The icon
 * functions each pass an SVG body, with CUR written where the stroke colour belongs, to the shared
 * helper, which hands it to desktop_ui with the wanted colour and size.
 */
#include "app/printing/print_texts.h"

#include "app/data/business_api.h"
#include "app/printing/print_bridge.h"
#include "app/ui/desktop_ui.h"

namespace print_texts {

std::string textOf(const Json& value) {
  // Taken directly, because dump would add quotes and escapes.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return business_api::shortestText(value.get<double>());
  // Booleans, lists and maps come out as their JSON text, such as true.
  return value.dump();
}

std::string sessionName(const Json& document, const std::string& fallback) {
  // The object test comes first because the key lookups need a map. The fallback is returned as
  // given, without safeName.
  if (!document.is_object() || !document.contains("session") || document["session"].is_null()) return fallback;
  // A session "A/12" becomes "A_12"; an empty one stays empty and does not bring in the fallback.
  return print_bridge::safeName(textOf(document["session"]));
}

namespace {
QIcon line(const char* body, const QColor& colour, int size) {
  return desktop_ui::svgBodyIcon(QString::fromUtf8(body), colour, size);
}
}  // namespace

QIcon bluetoothIcon(const QColor& colour, int size) {
  return line("<path d='M7 7l10 10-5 4V3l5 4L7 17' fill='none' stroke='CUR' stroke-width='2' "
              "stroke-linecap='round' stroke-linejoin='round'/>",
              colour, size);
}

QIcon printIcon(const QColor& colour, int size) {
  return line("<path d='M7 9V3h10v6M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2' "
              "fill='none' stroke='CUR' stroke-width='2' stroke-linejoin='round'/>"
              "<rect x='7' y='14' width='10' height='7' fill='none' stroke='CUR' stroke-width='2'/>",
              colour, size);
}

QIcon calendarIcon(const QColor& colour, int size) {
  return line("<rect x='3' y='5' width='18' height='16' rx='2' fill='none' stroke='CUR' stroke-width='2'/>"
              "<path d='M3 10h18M8 3v4M16 3v4' stroke='CUR' stroke-width='2' stroke-linecap='round'/>",
              colour, size);
}

QIcon clockIcon(const QColor& colour, int size) {
  return line("<circle cx='12' cy='12' r='9' fill='none' stroke='CUR' stroke-width='2'/>"
              "<path d='M12 7v5l3 3' fill='none' stroke='CUR' stroke-width='2' stroke-linecap='round'/>",
              colour, size);
}

QIcon saveIcon(const QColor& colour, int size) {
  return line("<path d='M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z' fill='none' stroke='CUR' "
              "stroke-width='2' stroke-linejoin='round'/><path d='M7 3v5h8V3M7 21v-7h10v7' fill='none' "
              "stroke='CUR' stroke-width='2'/>",
              colour, size);
}

}  // namespace print_texts
