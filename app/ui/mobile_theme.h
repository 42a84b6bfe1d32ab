#pragma once
// The application's theme data and its base (mobile) theme.
//
// A `mobile_theme::Theme` is plain data: the colour roles of a Material-style
// colour scheme plus the measures of the controls (text sizes, paddings,
// corner radii, minimum sizes). It holds no widgets; the desktop style
// (windows_desktop_style.h) derives the desktop theme from the base theme and
// turns a theme into a QPalette and a style sheet for the whole application.
#include <QColor>
#include <QString>

namespace mobile_theme {

// Colour roles of a Material Design 3 colour scheme.
struct ColorScheme {
  bool dark = false;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor background, onBackground;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
  QColor outline, outlineVariant;
  QColor shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;
};

// A scheme generated from one seed colour: tonal palettes (primary on the
// seed's hue, secondary and neutrals with less chroma, tertiary 60 degrees
// on, a fixed red for errors) from which each role takes its Material tone.
// Tones are CIE L* values, hue and chroma CIE LCh(ab).
ColorScheme schemeFromSeed(QColor seed, bool dark);

// One text style; an invalid colour means "the surrounding text colour".
struct TextStyle {
  int size = 14;      // pixels
  int weight = 400;   // CSS weight: 400 regular, 500 medium, 600 semibold, 700 bold, 800 extra-bold
  QColor color;
};

struct ButtonStyle {
  int minWidth = 64;
  int minHeight = 34;
  int paddingX = 12;
  int paddingY = 8;
  int radius = 4;
  TextStyle text{13, 600, {}};
};

struct Theme {
  ColorScheme scheme;
  QColor scaffoldBackground;  // page background
  QColor dividerColor;
  QString fontFamily;         // empty: the application's default family
  bool compactDensity = false;
  int minTapTarget = 48;      // 0: controls keep their own size

  // App bars (also the compact header of business_widgets::businessBar).
  QColor appBarBackground, appBarForeground;
  QColor appBarBorder;        // invalid: no bottom line
  int appBarHeight = 52;
  TextStyle appBarTitle{18, 700, {}};

  // Text roles. Desktop: bodyMedium 14 ink, bodySmall 13 ink, labelSmall 12 muted,
  // titleLarge 20 semibold ink, titleSmall 14 semibold ink.
  TextStyle titleLarge{20, 700, {}}, titleMedium{16, 600, {}}, titleSmall{14, 600, {}};
  TextStyle bodyLarge{16, 400, {}}, bodyMedium{14, 400, {}}, bodySmall{12, 400, {}};
  TextStyle labelSmall{12, 400, {}};

  // Text fields.
  QColor fieldFill;
  int fieldPaddingX = 12, fieldPaddingY = 14, fieldRadius = 12;
  QColor fieldBorder, fieldDisabledBorder, fieldFocusBorder, fieldErrorBorder;
  TextStyle fieldLabel{13, 400, {}};
  int fieldAffixMin = 48;

  // Buttons by kind.
  ButtonStyle filled{64, 48, 16, 12, 12, {14, 600, {}}};
  ButtonStyle outlined{64, 48, 16, 12, 12, {14, 600, {}}};
  ButtonStyle text{64, 48, 16, 12, 12, {14, 600, {}}};
  ButtonStyle elevated{64, 48, 16, 12, 12, {14, 600, {}}};
  QColor filledBackground, filledForeground, filledDisabledBackground, filledDisabledForeground;
  QColor outlinedBorder, outlinedForeground, outlinedDisabledForeground;
  QColor textForeground, textDisabledForeground;
  int iconButtonMin = 48, iconButtonPadding = 8, iconSize = 22, iconButtonRadius = 24;

  // Chips.
  QColor chipBackground, chipSelected, chipBorder;
  int chipPaddingX = 8, chipPaddingY = 6, chipRadius = 8;
  TextStyle chipLabel{13, 500, {}};

  // Dividers, menus, cards, dialogs, sheets, message bars, list rows.
  int dividerSpace = 16, dividerThickness = 1;
  QColor menuBackground, menuBorder;
  int menuRadius = 4;
  QColor cardBackground, cardBorder;
  int cardRadius = 12;
  QColor dialogBackground, dialogBorder;
  int dialogRadius = 28;
  QColor sheetBackground;
  int sheetTopRadius = 20;
  bool sheetDragHandle = true;
  int messageRadius = 12;
  QColor listIcon;
  int listPaddingX = 16, listIconGap = 16, listMinVertical = 8;
};

// The base theme: seed #087FBD (light), page background #F4F7FB, white app
// bar with #15324B text 52 px high, roomy Material controls with 12 px corners.
Theme tavrinoShopTheme();

// "#RRGGBB" (or "rgba(r,g,b,a)" when not opaque) for style sheets.
QString css(const QColor& colour);

}  // namespace mobile_theme
