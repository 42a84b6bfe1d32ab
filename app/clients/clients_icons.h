#pragma once
// The few line icons of the client and patient screens that the shared set
// lacks (edit, add, save), drawn from SVG in the given colour.
#include <QColor>
#include <QIcon>

namespace clients_icons {
enum class Glyph { Edit, Add, Save, Sync, Document, Care, Tooth, Event };
QIcon icon(Glyph glyph, const QColor& colour, int size = 20);
}  // namespace clients_icons
