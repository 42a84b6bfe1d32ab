#pragma once
// Small line icons of the shell (drawn from SVG so they take any colour).
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace shell_icons {

// Known names: home, point_of_sale, people, inventory, calendar_month, settings,
// sync, offline_pin, refresh, search, close, business, history, key,
// arrow_forward, search_off, logout, swap, cloud_off, printer, chevron_right,
// arrow_drop_down, offline_bolt, lock, help, description, event_available,
// warning, check_circle, bar_chart, local_hospital, storefront, apps.
QIcon icon(const QString& name, const QColor& color, int size = 20);
QPixmap pixmap(const QString& name, const QColor& color, int size = 20, qreal dpr = 1.0);
// An icon of the same line style from the body of a 24 by 24 drawing of one's
// own, where "C" stands for the colour.
QIcon drawnIcon(const QString& body, const QColor& color, int size = 20);

}  // namespace shell_icons
