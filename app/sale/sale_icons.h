#pragma once
// Line icons of the image and market layouts that the shell's set lacks.
#include <QColor>
#include <QIcon>
#include <QString>

namespace sale_icons {

// Known names: image, bar_chart, broken_image, object_3d, person, person_add,
// storefront, check, check_circle, remove, sort, qr, product.
QIcon icon(const QString& name, const QColor& colour, int size = 20);

}  // namespace sale_icons
