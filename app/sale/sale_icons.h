#pragma once
// Line icons of the sale screens, drawn from SVG so they take any colour.
// Names the shell already draws (search, close, refresh, printer, lock,
// settings, inventory, arrow_back, ...) come from the shell's set.
#include <QColor>
#include <QIcon>
#include <QString>

namespace sale_icons {

// Names of their own: lock_open, list, info, edit, message, fast_rewind,
// fast_forward, tune, scanner, label, bolt, bar_chart, cart, pencil,
// description, image, broken_image, object_3d, person, person_add,
// storefront, check, check_circle, remove, sort, qr, product. Any other name
// is the shell's icon of that name.
QIcon icon(const QString& name, const QColor& color, int size = 20);

}  // namespace sale_icons
