#pragma once
// The desktop theme (light or dark) and its translation into Qt: a QPalette
// and one application style sheet.
//
// Screens do not style controls ad hoc: they mark a control with its kind
// (`setButtonKind`, `setTextRole`) and the application style sheet, built
// from the current theme, gives it the desktop look. Colours needed in code
// come from `desktop_ui` (desktopSurface, desktopBackground, desktopMuted) or
// from `WindowsThemeController::instance().theme()`.
#include <QPalette>
#include <QString>

#include "app/ui/mobile_theme.h"

class QAbstractButton;
class QWidget;

namespace windows_desktop_style {

// Colour roles of the desktop palette, light or dark.
struct DesktopPalette {
  QColor accent;            // primary
  QColor ink;               // on-surface: text
  QColor muted;             // on-surface-variant: secondary text
  QColor line;              // outline: borders
  QColor softLine;          // outline-variant: dividers, disabled borders
  QColor surface;           // panels, fields, cards, dialogs
  QColor primaryContainer;  // selected chips
  QColor onPrimaryContainer;
  QColor onPrimary;         // text on filled buttons
  QColor background;        // screen background
};
DesktopPalette desktopPalette(bool dark);

// The desktop theme. With `dark` the base theme is set aside for a plain
// dark theme generated from #83BBFF; either way the palette's roles replace
// those of the scheme, the font is the desktop family, the density compact.
mobile_theme::Theme windowsDesktopTheme(const mobile_theme::Theme& base, bool dark = false);

// The desktop's sans-serif family: "Segoe UI" where installed, else
// "DejaVu Sans", else the platform's general font.
QString desktopFontFamily();

// The Qt translation of a theme.
QPalette palette(const mobile_theme::Theme& theme);
QString styleSheet(const mobile_theme::Theme& theme);

// Kinds of buttons the style sheet knows. A QPushButton without a kind is
// outlined; a QToolButton without a kind is an icon button.
enum class ButtonKind { Filled, Outlined, Text, Icon, Elevated, Chip };
void setButtonKind(QAbstractButton* button, ButtonKind kind);

// Text roles for labels (the desktop text styles):
//   Body 14 px ink, BodySmall 13 px ink, Muted 12 px muted,
//   Title 20 px semibold ink, TitleSmall 14 px semibold ink.
enum class TextRole { Body, BodySmall, Muted, Title, TitleSmall };
void setTextRole(QWidget* label, TextRole role);

// Re-reads dynamic properties after a kind or role changes on a shown widget.
void repolish(QWidget* widget);

}  // namespace windows_desktop_style
