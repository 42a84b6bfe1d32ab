#pragma once
// The desktop's light or dark preference, and the title bar that follows it.
class QWindow;

namespace platform {

enum class DesktopTheme { Dark, Light, Unknown };

// Contract: whether the user's desktop asks applications for a dark or a light
// appearance; Unknown when the setting cannot be read.
// Linux: the GTK_THEME variable ("name:dark"), else gtk-3.0/settings.ini under
// $XDG_CONFIG_HOME (default ~/.config): gtk-application-prefer-dark-theme, then
// a gtk-theme-name holding "dark".
// Windows: the DWORD AppsUseLightTheme under HKCU\...\Themes\Personalize (0 = dark).
DesktopTheme desktopTheme();

// Contract: makes the title bar of a top-level window dark or light; gives
// false where the window system offers no such setting (the title bar keeps
// the system's default).
// Linux/X11: the _GTK_THEME_VARIANT window property, which GTK-based window
// managers honour; a no-op giving false on Wayland and offscreen platforms.
// Windows: DwmSetWindowAttribute(DWMWA_USE_IMMERSIVE_DARK_MODE).
bool setDarkTitleBar(QWindow* window, bool dark);

}  // namespace platform
