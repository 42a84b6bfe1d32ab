/*
 * Derives the shell's colours from a widget's palette, or from the application's when the widget
 * is null, so the helpers accept null.
 */
#pragma once
// The theme's colours as the shell's screens read them: the application's
// palette carries the light or dark theme.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace shell_palette {

inline QPalette of(const QWidget* widget) { return widget ? widget->palette() : QApplication::palette(); }
// Lightness runs from 0 (black) to 255 (white); a window colour below 110 counts as dark.
inline bool dark(const QWidget* w) { return of(w).color(QPalette::Window).lightness() < 110; }
inline QColor primary(const QWidget* w) {
  return dark(w) ? QColor(0x8E, 0xC9, 0xFF) : QColor(0x08, 0x7F, 0xBD);
}
inline QColor onSurface(const QWidget* w) { return of(w).color(QPalette::WindowText); }
inline QColor muted(const QWidget* w) {
  // An invalid or fully transparent placeholder colour would leave text unreadable, so the normal
  // text colour stands in.
  QColor c = of(w).color(QPalette::PlaceholderText);
  return c.isValid() && c.alpha() > 0 ? c : onSurface(w);
}
inline QColor outline(const QWidget* w) { return of(w).color(QPalette::Mid); }
inline QColor page(const QWidget* w) { return of(w).color(QPalette::Window); }
inline QColor surface(const QWidget* w) { return of(w).color(QPalette::Base); }
inline QString css(const QColor& c) {
  return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace shell_palette
