#pragma once
// Small helpers shared by the printing screens.
#include <string>

#include <QColor>
#include <QIcon>

#include "embedding/json.h"

namespace print_texts {

// The text form of a value: a text as it is, a number as its digits, nothing
// as "", anything else as JSON.
std::string textOf(const Json& value);

// The document's "session" made safe for a job or file name, or `fallback`
// when the document has none.
std::string sessionName(const Json& document, const std::string& fallback);

// Line icons that the shell's set lacks.
QIcon bluetoothIcon(const QColor& colour, int size = 24);
QIcon printIcon(const QColor& colour, int size = 20);
QIcon calendarIcon(const QColor& colour, int size = 20);
QIcon clockIcon(const QColor& colour, int size = 20);
QIcon saveIcon(const QColor& colour, int size = 20);

}  // namespace print_texts
