/*
 * Works out whether the desktop wants a dark or light look, and passes a choice on to the window
 * manager. A non-empty GTK_THEME decides alone; otherwise the GTK 3 settings file is read, and
 * missing evidence ends as Unknown. The title bar part is separate: it looks up two X11 atoms and
 * writes a text property on the window.
 */
#include "host/platform/theme.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

#include <xcb/xcb.h>

namespace platform {
namespace {

QString configHome() {
  QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return {};
  return home + QStringLiteral("/.config");
}

DesktopTheme fromGtkSettings() {
  QString home = configHome();
  if (home.isEmpty()) return DesktopTheme::Unknown;
  QString file = home + QStringLiteral("/gtk-3.0/settings.ini");
  if (!QFile::exists(file)) return DesktopTheme::Unknown;
  QSettings ini(file, QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("Settings"));
  QString prefer = ini.value(QStringLiteral("gtk-application-prefer-dark-theme")).toString().trimmed().toLower();
  if (prefer == QLatin1String("1") || prefer == QLatin1String("true")) return DesktopTheme::Dark;
  QString name = ini.value(QStringLiteral("gtk-theme-name")).toString();
  // Checked before the "0" case: prefer 0 with the name "Adwaita-dark" still gives Dark.
  if (name.contains(QLatin1String("dark"), Qt::CaseInsensitive)) return DesktopTheme::Dark;
  // Light needs some evidence, either an explicit refusal or a theme name.
  if (prefer == QLatin1String("0") || prefer == QLatin1String("false") || !name.isEmpty()) return DesktopTheme::Light;
  return DesktopTheme::Unknown;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  xcb_atom_t result = reply->atom;
  // xcb hands over the reply in malloc'ed memory that the caller must free.
  free(reply);
  return result;
}

}  // namespace

DesktopTheme desktopTheme() {
  QString gtkTheme = qEnvironmentVariable("GTK_THEME");
  if (!gtkTheme.isEmpty()) {
    return gtkTheme.contains(QLatin1String(":dark"), Qt::CaseInsensitive) ||
                   gtkTheme.contains(QLatin1String("-dark"), Qt::CaseInsensitive)
               ? DesktopTheme::Dark
               : DesktopTheme::Light;
  }
  return fromGtkSettings();
}

bool setDarkTitleBar(QWindow* window, bool dark) {
  if (!window || !qGuiApp) return false;
  // Null when Qt runs on another platform than X11.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* connection = x11->connection();
  xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
  xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
  if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
  const char* value = dark ? "dark" : "light";
  // The 8 is the bits per item, so the length counts bytes.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), variant, utf8, 8,
                      static_cast<uint32_t>(qstrlen(value)), value);
  // xcb buffers requests; without the flush the change could wait for later traffic.
  xcb_flush(connection);
  return true;
}

}  // namespace platform
