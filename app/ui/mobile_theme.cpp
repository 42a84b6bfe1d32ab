/*
 * Turns one seed colour into the colour roles of a scheme and fills the base theme from them. The
 * seed goes from sRGB through linear light and XYZ to lightness, chroma and hue; its lightness is
 * then dropped, and the roles are fixed tones on palettes built from its hue, besides a fixed red
 * and plain black. Each tone is converted back to sRGB, giving up chroma until it fits. The theme
 * copies colours out of the scheme, so the scheme has to be filled first.
 */
#include "app/ui/mobile_theme.h"

#include <algorithm>
#include <cmath>

namespace mobile_theme {
namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// Colour components are 0 to 1. The matrices below hold for linear light only, so the sRGB curve
// comes off before them and goes back on after them.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }
double labF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
// The inverse of labF. The limit applies to the cube, so t is cubed before the test; both branches
// meet at t = 6/29, about 0.207.
double labFInv(double t) { return t * t * t > 216.0 / 24389.0 ? t * t * t : (116.0 * t - 16.0) / (24389.0 / 27.0); }

struct Lch {
  double l, c, h;
};

Lch toLch(const QColor& colour) {
  double r = toLinear(colour.redF()), g = toLinear(colour.greenF()), b = toLinear(colour.blueF());
  double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
  double l = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
  double h = std::atan2(bb, a) * 180.0 / kPi;
  // atan2 gives -180 to 180 and hues here run from 0 to 360: the base theme's seed comes out near
  // -98 and becomes 262.
  if (h < 0) h += 360.0;
  return {l, std::hypot(a, bb), h};
}

// The sRGB colour of an LCh value, or false when it lies outside sRGB.
bool fromLch(double l, double c, double h, QColor* out) {
  double a = c * std::cos(h * kPi / 180.0), b = c * std::sin(h * kPi / 180.0);
  double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
  double rgb[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                   0.0557 * x - 0.2040 * y + 1.0570 * z};
  for (double& v : rgb) {
    // Tested in linear light with a small margin for the rounded matrices: 1.0003 passes and is
    // clamped to 1, 1.001 is refused. A refusal leaves *out untouched.
    if (v < -0.0005 || v > 1.0005) return false;
    v = std::clamp(fromLinear(std::clamp(v, 0.0, 1.0)), 0.0, 1.0);
  }
  *out = QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
  return true;
}

// One tone of a palette: the requested chroma, reduced until the colour fits sRGB.
QColor tone(double hue, double chroma, double l) {
  if (l <= 0) return QColor(0, 0, 0);
  if (l >= 100) return QColor(255, 255, 255);
  QColor out;
  // Hue and lightness stay and only chroma gives way, half a unit at a time. The error palette's
  // 75 takes at most 150 tries, and the grey at chroma 0 is left to the call after the loop.
  for (double c = chroma; c > 0; c -= 0.5) {
    if (fromLch(l, c, hue, &out)) return out;
  }
  fromLch(l, 0, hue, &out);
  return out;
}

struct Palette {
  double hue, chroma;
  QColor at(double l) const { return tone(hue, chroma, l); }
};

}  // namespace

// The seed's own lightness is not used, so primary is not the seed itself: #087FBD has a lightness
// near 51, while the light primary is tone 40 of its hue.
ColorScheme schemeFromSeed(QColor seed, bool dark) {
  Lch s = toLch(seed);
  // A pale seed of chroma 10 is raised to 36 so that primary still reads as a colour. fmod wraps
  // the tertiary hue: 330 + 60 gives 30.
  Palette p{s.h, std::max(36.0, s.c)}, sec{s.h, 16}, ter{std::fmod(s.h + 60.0, 360.0), 24};
  Palette n{s.h, 4}, nv{s.h, 8}, e{33.0, 75};
  ColorScheme k;
  k.dark = dark;
  // Light tones first, dark tones second.
  auto pick = [dark](const Palette& pal, double light, double darkTone) { return pal.at(dark ? darkTone : light); };
  // In the four accent groups, text tones stay at least 60 away from their ground: 40 under 100
  // and 90 under 10 in light, 80 under 20 and 30 under 90 in dark. Change them in pairs.
  k.primary = pick(p, 40, 80);
  k.onPrimary = pick(p, 100, 20);
  k.primaryContainer = pick(p, 90, 30);
  k.onPrimaryContainer = pick(p, 10, 90);
  k.secondary = pick(sec, 40, 80);
  k.onSecondary = pick(sec, 100, 20);
  k.secondaryContainer = pick(sec, 90, 30);
  k.onSecondaryContainer = pick(sec, 10, 90);
  k.tertiary = pick(ter, 40, 80);
  k.onTertiary = pick(ter, 100, 20);
  k.tertiaryContainer = pick(ter, 90, 30);
  k.onTertiaryContainer = pick(ter, 10, 90);
  k.error = pick(e, 40, 80);
  k.onError = pick(e, 100, 20);
  k.errorContainer = pick(e, 90, 30);
  k.onErrorContainer = pick(e, 10, 90);
  k.background = pick(n, 99, 10);
  k.onBackground = pick(n, 10, 90);
  k.surface = pick(n, 99, 10);
  k.onSurface = pick(n, 10, 90);
  k.surfaceVariant = pick(nv, 90, 30);
  k.onSurfaceVariant = pick(nv, 30, 80);
  k.outline = pick(nv, 50, 60);
  k.outlineVariant = pick(nv, 80, 30);
  k.shadow = QColor(0, 0, 0);
  k.scrim = QColor(0, 0, 0);
  k.inverseSurface = pick(n, 20, 90);
  k.onInverseSurface = pick(n, 95, 20);
  k.inversePrimary = pick(p, 80, 40);
  k.surfaceTint = k.primary;
  return k;
}

Theme tavrinoShopTheme() {
  Theme t;
  t.scheme = schemeFromSeed(QColor(0x08, 0x7F, 0xBD), false);
  // A reference for reading only; the fields below take copies, so changing t.scheme later does
  // not recolour them.
  const ColorScheme& k = t.scheme;
  t.scaffoldBackground = QColor(0xF4, 0xF7, 0xFB);
  t.dividerColor = QColor(0xDC, 0xE5, 0xED);
  t.compactDensity = false;
  t.minTapTarget = 48;

  t.appBarBackground = Qt::white;
  t.appBarForeground = QColor(0x15, 0x32, 0x4B);
  t.appBarBorder = QColor();
  t.appBarHeight = 52;
  t.appBarTitle = {18, 700, t.appBarForeground};

  t.titleLarge = {20, 700, {}};
  t.titleMedium = {16, 600, {}};
  t.titleSmall = {14, 600, {}};
  t.bodyLarge = {16, 400, {}};
  t.bodyMedium = {14, 400, {}};
  t.bodySmall = {12, 400, {}};
  t.labelSmall = {12, 400, k.onSurfaceVariant};

  t.fieldFill = Qt::white;
  t.fieldPaddingX = 12;
  t.fieldPaddingY = 14;
  t.fieldRadius = 12;
  t.fieldBorder = k.outline;
  t.fieldDisabledBorder = k.onSurface;
  // The alpha goes on the field's own copy; k.onSurface stays opaque for its other uses.
  t.fieldDisabledBorder.setAlphaF(0.12f);
  t.fieldFocusBorder = k.primary;
  t.fieldErrorBorder = k.error;
  t.fieldLabel = {14, 400, k.onSurfaceVariant};
  t.fieldAffixMin = 48;

  // Sets a minimum width of 48, where the Theme defaults have 64.
  ButtonStyle roomy{48, 48, 16, 12, 12, {14, 600, {}}};
  t.filled = t.outlined = t.text = t.elevated = roomy;
  t.filledBackground = k.primary;
  t.filledForeground = k.onPrimary;
  t.filledDisabledBackground = k.onSurface;
  t.filledDisabledBackground.setAlphaF(0.12f);
  t.filledDisabledForeground = k.onSurface;
  t.filledDisabledForeground.setAlphaF(0.38f);
  t.outlinedBorder = k.outline;
  t.outlinedForeground = k.primary;
  t.outlinedDisabledForeground = t.filledDisabledForeground;
  t.textForeground = k.primary;
  t.textDisabledForeground = t.filledDisabledForeground;
  t.iconButtonMin = 48;
  t.iconButtonPadding = 8;
  t.iconSize = 22;
  t.iconButtonRadius = 24;

  t.chipBackground = k.surface;
  t.chipSelected = k.secondaryContainer;
  t.chipBorder = k.outline;

  t.dividerSpace = 16;
  t.dividerThickness = 1;
  t.menuBackground = k.surface;
  t.menuBorder = QColor();
  t.cardBackground = k.surface;
  t.cardBorder = QColor();
  t.dialogBackground = k.surface;
  t.dialogBorder = QColor();
  t.sheetBackground = Qt::white;
  t.sheetTopRadius = 20;
  t.sheetDragHandle = true;
  t.messageRadius = 12;
  t.listIcon = k.onSurfaceVariant;
  return t;
}

// Alpha is written from 0 to 255, as Qt style sheets read it, so an alpha of 0.12 becomes about
// 31. An invalid colour, such as an unset border, gives "transparent".
QString css(const QColor& colour) {
  if (!colour.isValid()) return QStringLiteral("transparent");
  if (colour.alpha() == 255) return colour.name(QColor::HexRgb).toUpper();
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

}  // namespace mobile_theme
