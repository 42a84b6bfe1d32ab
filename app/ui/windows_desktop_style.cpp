/*
 * Turns a theme into what Qt draws with, in two stages. windowsDesktopTheme() lays the colours of
 * desktopPalette() and compact sizes over a base theme, then palette() and styleSheet() translate
 * the finished theme. The style sheet picks widgets by type, object name or dynamic property;
 * setButtonKind() and setTextRole() write two of those properties, so their strings must match the
 * selectors. Between rules of equal weight the later one wins, so moving an add() call can change
 * the look. indicatorMark() keeps state for the whole process: a temporary folder and a table of
 * the images drawn.
 */
#include "app/ui/windows_desktop_style.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

namespace windows_desktop_style {

using mobile_theme::css;
using mobile_theme::Theme;

// The values are matched to the fields of DesktopPalette by position, and as all of them are
// QColor the compiler notices no swap: a new field has to go in at the same place in both lists.
// The colours are opaque, because this QColor constructor ignores the alpha bits.
DesktopPalette desktopPalette(bool dark) {
  if (dark) {
    return {QColor(0x83BBFF), QColor(0xE5EDF7), QColor(0xB3C2D5), QColor(0x40556C), QColor(0x33465A),
            QColor(0x202B3B), QColor(0x183E69), QColor(0xD9EAFF), QColor(0x082B4F), QColor(0x151C26)};
  }
  return {QColor(0x0867B7), QColor(0x243247), QColor(0x526174), QColor(0xCFE2F1), QColor(0xE1EDF5),
          QColor(0xFFFFFF), QColor(0xDCECFF), QColor(0x084D87), QColor(0xFFFFFF), QColor(0xE9EEF3)};
}

// The search runs once, on the first call, so a font installed later is not noticed. The font
// database needs the application object, so that first call must come after it is created. With
// both wanted fonts installed, "Segoe UI" is returned because it is tried first.
QString desktopFontFamily() {
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"Segoe UI", "DejaVu Sans"}) {
      if (families.contains(QString::fromLatin1(wanted))) return QString::fromLatin1(wanted);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

// Works on a copy, so the base is left as it was. In light mode a value not assigned below, such
// as the elevated button style, comes from the base; in dark mode it comes from a default Theme
// and the scheme generated from the seed. A field that must look the same in both modes therefore
// needs an assignment after the dark branch.
Theme windowsDesktopTheme(const Theme& base, bool dark) {
  Theme t = base;
  if (dark) {
    // A plain dark theme: the base theme's own choices are not carried over.
    t = Theme{};
    t.scheme = mobile_theme::schemeFromSeed(QColor(0x83BBFF), true);
    t.sheetBackground = t.scheme.surface;
    t.messageRadius = 4;  // the toolkit's plain message bars
  }
  const DesktopPalette p = desktopPalette(dark);
  // A reference into t, so the assignments change the theme itself. Roles not listed, among them
  // error, shadow and inverseSurface, keep the scheme's own colour and are still read by the
  // translation into Qt.
  mobile_theme::ColorScheme& k = t.scheme;
  k.dark = dark;
  k.primary = p.accent;
  k.onSurface = p.ink;
  k.onSurfaceVariant = p.muted;
  k.outline = p.line;
  k.outlineVariant = p.softLine;
  k.surface = p.surface;
  k.primaryContainer = p.primaryContainer;
  k.onPrimaryContainer = p.onPrimaryContainer;
  k.onPrimary = p.onPrimary;
  k.background = p.background;
  t.scaffoldBackground = p.background;
  t.dividerColor = p.softLine;

  t.fontFamily = desktopFontFamily();
  // Size in px, weight and colour. styleSheet() uses the first five for its textRole rules;
  // bodyLarge and titleMedium have no rule there, so changing them does not alter a label marked
  // by setTextRole().
  t.bodyMedium = {14, 400, p.ink};
  t.bodySmall = {13, 400, p.ink};
  t.labelSmall = {12, 400, p.muted};
  t.titleLarge = {20, 600, p.ink};
  t.titleSmall = {14, 600, p.ink};
  t.bodyLarge = {14, 400, p.ink};
  t.titleMedium = {16, 600, p.ink};
  t.compactDensity = true;
  t.minTapTarget = 0;

  // The text colour is left invalid, so font() writes none and each kind's own foreground applies.
  const mobile_theme::ButtonStyle shared{64, 34, 12, 8, 4, {13, 600, {}}};
  t.filled = t.outlined = t.text = shared;
  t.filledBackground = p.accent;
  // Equal to the palette's onPrimary in both modes. It also colours selected text and the tick in
  // check boxes, so a change here shows in those places too.
  t.filledForeground = dark ? QColor(0x082B4F) : QColor(Qt::white);
  t.filledDisabledBackground = dark ? QColor(0x344050) : QColor(0xD8DEE6);
  t.filledDisabledForeground = p.muted;
  t.outlinedBorder = p.line;
  t.outlinedForeground = p.ink;
  // One grey for both modes. It reaches beyond outlined buttons: palette() uses it for disabled
  // text, and styleSheet() for disabled fields, combo arrows and check boxes.
  t.outlinedDisabledForeground = QColor(0x778493);
  t.textForeground = p.accent;
  t.textDisabledForeground = QColor(0x778493);
  // The minimum includes the padding: 32 - 2 * 6 leaves 20 px for the content, enough for the 18
  // px icon.
  t.iconButtonMin = 32;
  t.iconButtonPadding = 6;
  t.iconSize = 18;
  t.iconButtonRadius = 4;
  // Elevated buttons and message bars keep the base theme's style.

  t.fieldFill = p.surface;
  t.fieldPaddingX = 10;
  t.fieldPaddingY = 9;
  t.fieldRadius = 4;
  t.fieldAffixMin = 34;
  t.fieldBorder = p.line;
  t.fieldDisabledBorder = p.softLine;
  t.fieldFocusBorder = p.accent;
  // DesktopPalette has no error role, so this comes from the scheme: generated in dark mode, the
  // base theme's in light mode.
  t.fieldErrorBorder = k.error;
  t.fieldLabel = {13, 400, p.muted};

  t.appBarBackground = p.surface;
  t.appBarForeground = p.ink;
  t.appBarBorder = p.line;
  t.appBarTitle = {16, 600, p.ink};

  t.chipBackground = p.surface;
  t.chipSelected = p.primaryContainer;
  t.chipBorder = p.line;
  t.chipPaddingX = 6;
  t.chipPaddingY = 4;
  t.chipRadius = 4;
  t.chipLabel = {13, 400, p.ink};

  t.dividerSpace = 16;
  t.dividerThickness = 1;
  t.menuBackground = p.surface;
  t.menuBorder = p.line;
  t.menuRadius = 6;
  t.cardBackground = p.surface;
  t.cardBorder = p.line;
  t.cardRadius = 4;
  t.dialogBackground = p.surface;
  t.dialogBorder = p.line;
  t.dialogRadius = 6;
  t.sheetBackground = p.surface;
  t.sheetTopRadius = 0;
  t.sheetDragHandle = false;

  t.listIcon = p.muted;
  t.listPaddingX = 12;
  t.listIconGap = 10;
  t.listMinVertical = 6;
  return t;
}

// Serves whatever is painted from the QPalette rather than by a style sheet rule. Surfaces and
// accents are the same in the three colour groups; the text roles differ and share one colour when
// disabled.
QPalette palette(const Theme& t) {
  const auto& k = t.scheme;
  QPalette pal;
  // Leaves the Disabled group alone, so that the text roles can get their disabled colour
  // separately.
  auto both = [&pal](QPalette::ColorRole role, const QColor& c) {
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
  };
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Window, t.scaffoldBackground);
    pal.setColor(group, QPalette::Base, k.surface);
    pal.setColor(group, QPalette::AlternateBase, t.scaffoldBackground);
    pal.setColor(group, QPalette::Button, k.surface);
    pal.setColor(group, QPalette::ToolTipBase, k.inverseSurface);
    pal.setColor(group, QPalette::ToolTipText, k.onInverseSurface);
    pal.setColor(group, QPalette::Highlight, k.primary);
    pal.setColor(group, QPalette::HighlightedText, t.filledForeground);
    pal.setColor(group, QPalette::Link, k.primary);
    pal.setColor(group, QPalette::LinkVisited, k.primary);
    pal.setColor(group, QPalette::PlaceholderText, k.onSurfaceVariant);
    pal.setColor(group, QPalette::Light, k.surface);
    pal.setColor(group, QPalette::Midlight, k.outlineVariant);
    pal.setColor(group, QPalette::Mid, k.outline);
    pal.setColor(group, QPalette::Dark, k.outline);
    pal.setColor(group, QPalette::Shadow, k.shadow);
  }
  both(QPalette::WindowText, k.onSurface);
  both(QPalette::Text, k.onSurface);
  both(QPalette::ButtonText, k.onSurface);
  both(QPalette::BrightText, k.error);
  const QColor disabled = t.outlinedDisabledForeground;
  pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  return pal;
}

namespace {

// Selects both the file name and the drawn path in indicatorMark(). A new mark needs a branch in
// both places, because the final else stands for Chevron in the name but for Check in the drawing.
enum class Mark { Check, Dash, Chevron };

// The mark drawn inside a ticked (or partly ticked) check box, or a combo
// box's arrow, as a file that a style sheet can name: style sheets take
// images only from files. The files are drawn once per colour into a folder
// of this process, removed at exit.
QString indicatorMark(const QColor& colour, Mark mark) {
  // The style sheet holds paths into this folder, so it has to outlive the call; removed earlier,
  // the rules would point at files that are gone. Both statics are shared by all calls without a
  // lock, so keep the calls on the GUI thread.
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tavrino-marks-XXXXXX"));
  static QMap<QString, QString> drawn;
  // An empty path means no image: imageRule() then adds nothing, and the indicator rules still set
  // their border and fill.
  if (!folder.isValid()) return QString();
  const QString kind = mark == Mark::Dash    ? QStringLiteral("dash-")
                       : mark == Mark::Check ? QStringLiteral("check-")
                                             : QStringLiteral("chevron-");
  // The name is also the key of the table. A white tick has the colour name "#ffffffff" and
  // becomes check-ffffffff.png; alpha is part of it, so colours that differ only in transparency
  // do not share a file.
  const QString name = kind + colour.name(QColor::HexArgb).mid(1) + QStringLiteral(".png");
  if (auto it = drawn.constFind(name); it != drawn.constEnd()) return *it;
  // Drawn at three times the indicator's size so it stays sharp when scaled.
  constexpr int kSide = 42;
  // 42 px is three times the 14 px given in the style sheet, and the coordinates below are
  // fractions of it. The pen is 42 * 0.14 = 5.88 px wide, about 2 px once scaled down.
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // Lives in its own block so that painting has ended before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, kSide * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    if (mark == Mark::Dash) {
      path.moveTo(kSide * 0.22, kSide * 0.5);
      path.lineTo(kSide * 0.78, kSide * 0.5);
    } else if (mark == Mark::Chevron) {
      path.moveTo(kSide * 0.24, kSide * 0.38);
      path.lineTo(kSide * 0.5, kSide * 0.64);
      path.lineTo(kSide * 0.76, kSide * 0.38);
    } else {
      // y grows downwards: the stroke falls to its lowest point at 0.74, then rises to the upper
      // right.
      path.moveTo(kSide * 0.18, kSide * 0.52);
      path.lineTo(kSide * 0.41, kSide * 0.74);
      path.lineTo(kSide * 0.83, kSide * 0.28);
    }
    painter.drawPath(path);
  }
  const QString path = folder.filePath(name);
  // A failed save is not entered in the table, so the next call for the same mark and colour tries
  // again.
  if (!image.save(path, "PNG")) return QString();
  drawn.insert(name, path);
  return path;
}

// The leading space lets the result follow a semicolon or brace directly, and the quotes keep a
// path with spaces in one piece.
QString imageRule(const QString& path) {
  return path.isEmpty() ? QString() : QStringLiteral(" image: url(\"%1\");").arg(path);
}

// An invalid colour leaves out the color property, so the text keeps the colour that another rule
// sets.
QString font(const mobile_theme::TextStyle& s) {
  QString out = QStringLiteral("font-size: %1px; font-weight: %2;").arg(s.size).arg(s.weight);
  if (s.color.isValid()) out += QStringLiteral(" color: %1;").arg(css(s.color));
  return out;
}
// Style sheet minimums measure the content alone, while the theme gives outer sizes, so the
// padding is taken off, and from the height also 2 px for a 1 px border above and below. With
// minHeight 34 and paddingY 8 that is 34 - 16 - 2 = 16. Padding larger than the minimum gives 0
// instead of a negative length.
QString button(const mobile_theme::ButtonStyle& b) {
  return QStringLiteral("min-width: %1px; min-height: %2px; padding: %3px %4px; border-radius: %5px; %6")
      .arg(b.minWidth - 2 * b.paddingX > 0 ? b.minWidth - 2 * b.paddingX : 0)
      .arg(b.minHeight - 2 * b.paddingY - 2 > 0 ? b.minHeight - 2 * b.paddingY - 2 : 0)
      .arg(b.paddingY)
      .arg(b.paddingX)
      .arg(b.radius)
      .arg(font(b.text));
}
}  // namespace

// Takes other themes than the desktop one as well, which is why several colours below fall back to
// another when they are not set. General rules come before those for kinds and states.
QString styleSheet(const Theme& t) {
  const auto& k = t.scheme;
  QString s;
  auto add = [&s](const QString& rule) { s += rule + QLatin1Char('\n'); };
  // The accent at 8 % opacity for hover and 14 % for pressed is a tint that lets the background
  // show through, so the same two colours work on the page, a card or a bar.
  QColor hover = k.primary;
  hover.setAlphaF(0.08f);
  QColor pressed = k.primary;
  pressed.setAlphaF(0.14f);

  add(QStringLiteral("QWidget { color: %1; }").arg(css(k.onSurface)));
  // A plain QWidget used as a screen gets the page colour here only when its page property is
  // true.
  add(QStringLiteral("QMainWindow, QDialog, QWidget[page=\"true\"] { background-color: %1; }")
          .arg(css(t.scaffoldBackground)));
  add(QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; border-radius: 4px; "
                     "font-size: 12px; }")
          .arg(css(k.inverseSurface), css(k.onInverseSurface)));

  // Text roles.
  add(QStringLiteral("QLabel[textRole=\"body\"] { %1 }").arg(font(t.bodyMedium)));
  add(QStringLiteral("QLabel[textRole=\"bodySmall\"] { %1 }").arg(font(t.bodySmall)));
  // Role names and theme names differ: muted reads labelSmall, and title below reads titleLarge.
  add(QStringLiteral("QLabel[textRole=\"muted\"] { %1 }").arg(font(t.labelSmall)));
  add(QStringLiteral("QLabel[textRole=\"title\"] { %1 }").arg(font(t.titleLarge)));
  add(QStringLiteral("QLabel[textRole=\"titleSmall\"] { %1 }").arg(font(t.titleSmall)));

  // Buttons: outlined unless told otherwise.
  add(QStringLiteral("QPushButton { %1 background-color: transparent; color: %2; border: 1px solid %3; }")
          .arg(button(t.outlined), css(t.outlinedForeground), css(t.outlinedBorder)));
  // This also matches buttons that have a kind, but a rule such as the filled one has equal weight
  // (a type and one condition) and comes later, so its background wins. Kinds that need a hover
  // look therefore have a rule naming both kind and state.
  add(QStringLiteral("QPushButton:hover { background-color: %1; }").arg(css(hover)));
  add(QStringLiteral("QPushButton:pressed { background-color: %1; }").arg(css(pressed)));
  add(QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }")
          .arg(css(t.outlinedDisabledForeground), css(k.outlineVariant)));
  // button() goes first because its font part may carry a colour; the color written after it in
  // the same rule wins.
  add(QStringLiteral("QPushButton[kind=\"filled\"] { %1 background-color: %2; color: %3; border: none; }")
          .arg(button(t.filled), css(t.filledBackground), css(t.filledForeground)));
  // An opaque fill cannot take the translucent tint without losing its own colour, so the fill
  // itself is shifted: in dark mode 108 makes it 8 % brighter, in light mode 110 divides its
  // brightness by 1.1.
  add(QStringLiteral("QPushButton[kind=\"filled\"]:hover { background-color: %1; }")
          .arg(css(k.dark ? t.filledBackground.lighter(108) : t.filledBackground.darker(110))));
  add(QStringLiteral("QPushButton[kind=\"filled\"]:pressed { background-color: %1; }")
          .arg(css(k.dark ? t.filledBackground.lighter(115) : t.filledBackground.darker(120))));
  add(QStringLiteral("QPushButton[kind=\"filled\"]:disabled { background-color: %1; color: %2; }")
          .arg(css(t.filledDisabledBackground), css(t.filledDisabledForeground)));
  add(QStringLiteral("QPushButton[kind=\"text\"] { %1 background-color: transparent; color: %2; border: none; }")
          .arg(button(t.text), css(t.textForeground)));
  add(QStringLiteral("QPushButton[kind=\"text\"]:hover { background-color: %1; }").arg(css(hover)));
  // Needed because the text rule sets its own colour later than the general disabled rule and
  // would win over it.
  add(QStringLiteral("QPushButton[kind=\"text\"]:disabled { color: %1; }").arg(css(t.textDisabledForeground)));
  {
    // Qt style sheets have no box shadow, so a faint border with a thicker lower edge imitates
    // one. The border shorthand sets all four widths, so border-bottom-width has to follow it.
    QColor raised = k.shadow;
    raised.setAlphaF(0.18f);
    add(QStringLiteral("QPushButton[kind=\"elevated\"] { %1 background-color: %2; color: %3; border: 1px solid %4; "
                       "border-bottom-width: 2px; }")
            .arg(button(t.elevated), css(k.surface), css(k.primary), css(raised)));
  }
  // Chips also match the plain QPushButton rule, whose minimum size would make a short label as
  // wide as an ordinary button; the zero minimums undo that.
  add(QStringLiteral("QPushButton[kind=\"chip\"] { min-width: 0px; min-height: 0px; padding: %1px %2px; "
                     "border-radius: %3px; background-color: %4; border: 1px solid %5; %6 }")
          .arg(t.chipPaddingY)
          .arg(t.chipPaddingX)
          .arg(t.chipRadius)
          .arg(css(t.chipBackground), css(t.chipBorder), font(t.chipLabel)));
  // Reached only by a checkable button, which setButtonKind() ensures for chips. The second
  // condition outweighs the colour that chipLabel sets.
  add(QStringLiteral("QPushButton[kind=\"chip\"]:checked { background-color: %1; color: %2; }")
          .arg(css(t.chipSelected), css(k.onPrimaryContainer)));

  // Icon buttons.
  const int iconMin = t.iconButtonMin - 2 * t.iconButtonPadding > 0 ? t.iconButtonMin - 2 * t.iconButtonPadding : 0;
  // Each arg() call fills every occurrence of the lowest number left, so one value serves both
  // width and height. A qproperty is applied when the widget is polished, so a button that becomes
  // an icon button later needs repolish() to get its icon size.
  const QString iconRule =
      QStringLiteral("min-width: %1px; min-height: %1px; padding: %2px; border-radius: %3px; border: none; "
                     "background-color: transparent; qproperty-iconSize: %4px %4px;")
          .arg(iconMin)
          .arg(t.iconButtonPadding)
          .arg(t.iconButtonRadius)
          .arg(t.iconSize);
  add(QStringLiteral("QToolButton, QPushButton[kind=\"icon\"] { %1 }").arg(iconRule));
  add(QStringLiteral("QToolButton:hover, QPushButton[kind=\"icon\"]:hover { background-color: %1; }").arg(css(hover)));
  add(QStringLiteral("QToolButton:pressed, QPushButton[kind=\"icon\"]:pressed { background-color: %1; }")
          .arg(css(pressed)));
  // Removes the small arrow Qt draws on a tool button that has a menu, and the space kept for it.
  add(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));

  // Text fields.
  const QString field = QStringLiteral(
                            "background-color: %1; border: 1px solid %2; border-radius: %3px; padding: %4px %5px; "
                            "color: %6; selection-background-color: %7; selection-color: %8; font-size: 14px;")
                            .arg(css(t.fieldFill), css(t.fieldBorder))
                            .arg(t.fieldRadius)
                            .arg(t.fieldPaddingY)
                            .arg(t.fieldPaddingX)
                            .arg(css(k.onSurface), css(k.primary), css(t.filledForeground));
  add(QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox, QDateEdit { %1 }").arg(field));
  // QDateEdit needs no entry here: it derives from QAbstractSpinBox, and a type selector matches
  // subclasses too.
  add(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, "
                     "QComboBox:focus { border-color: %1; }")
          .arg(css(t.fieldFocusBorder)));
  add(QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, "
                     "QComboBox:disabled { border-color: %1; color: %2; }")
          .arg(css(t.fieldDisabledBorder), css(t.outlinedDisabledForeground)));
  // Stands after the focus and disabled rules so that the error border wins over both.
  add(QStringLiteral("QLineEdit[error=\"true\"], QLineEdit[error=\"true\"]:focus { border-color: %1; }")
          .arg(css(t.fieldErrorBorder)));
  // The drop-down part lies inside the field's own border: the base
  // style's sunken frame around it drew a dark bar at the field's right.
  add(QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
                     "width: 20px; border: none; background: transparent; }"));
  {
    // A theme that leaves these unset still gets a visible arrow: it falls back to the text
    // colour, and the disabled arrow to the ordinary one.
    const QColor arrow = k.onSurfaceVariant.isValid() ? k.onSurfaceVariant : k.onSurface;
    const QColor off = t.outlinedDisabledForeground.isValid() ? t.outlinedDisabledForeground : arrow;
    add(QStringLiteral("QComboBox::down-arrow { width: 14px; height: 14px;%1 }")
            .arg(imageRule(indicatorMark(arrow, Mark::Chevron))));
    // Replaces only the image; the 14 px size comes from the rule above, which matches the
    // disabled arrow too.
    add(QStringLiteral("QComboBox::down-arrow:disabled {%1 }").arg(imageRule(indicatorMark(off, Mark::Chevron))));
  }
  // The drop-down list is a view inside the combo box. Two types weigh more than the single
  // QListView of the list rule further down, so the menu colours hold here.
  add(QStringLiteral("QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2; "
                     "selection-background-color: %3; selection-color: %4; }")
          .arg(css(t.menuBackground), css(t.menuBorder.isValid() ? t.menuBorder : k.outline),
               css(k.primaryContainer), css(k.onPrimaryContainer)));
  add(QStringLiteral("QLabel[fieldLabel=\"true\"] { %1 }").arg(font(t.fieldLabel)));

  // Check boxes and radio buttons: a box in the muted colour, strong enough
  // against the surface and the page in both appearances, filled with the
  // accent colour when ticked.
  add(QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; font-size: 13px; }"));
  {
    // Resolved once, so that the rules and the drawn marks agree. The fallbacks chain: with no
    // disabled colours in the theme, offMark becomes off, which itself became box.
    const QColor box = k.onSurfaceVariant.isValid() ? k.onSurfaceVariant : k.onSurface;
    const QColor fill = k.surface.isValid() ? k.surface : t.fieldFill;
    const QColor mark = t.filledForeground.isValid() ? t.filledForeground : k.onPrimary;
    const QColor off = t.outlinedDisabledForeground.isValid() ? t.outlinedDisabledForeground : box;
    const QColor offFill = t.filledDisabledBackground.isValid() ? t.filledDisabledBackground : fill;
    const QColor offMark = t.filledDisabledForeground.isValid() ? t.filledDisabledForeground : off;
    add(QStringLiteral("QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; "
                       "border: 2px solid %1; background-color: %2; }")
            .arg(css(box), css(fill)));
    add(QStringLiteral("QCheckBox::indicator { border-radius: 3px; }"));
    // 14 px of content and a 2 px border on each side make 18 px, and half of that gives a circle.
    // Another indicator size or border needs a new radius here.
    add(QStringLiteral("QRadioButton::indicator { border-radius: 9px; }"));
    add(QStringLiteral("QCheckBox::indicator:hover, QRadioButton::indicator:hover, QCheckBox::indicator:focus, "
                       "QRadioButton::indicator:focus { border-color: %1; }")
            .arg(css(k.primary)));
    // Both values go in with one arg() call, so the inserted file path is not searched again for
    // place markers, even if the temporary folder's name holds a percent sign.
    add(QStringLiteral("QCheckBox::indicator:checked { border-color: %1; background-color: %1;%2 }")
            .arg(css(k.primary), imageRule(indicatorMark(mark, Mark::Check))));
    add(QStringLiteral("QCheckBox::indicator:indeterminate { border-color: %1; background-color: %1;%2 }")
            .arg(css(k.primary), imageRule(indicatorMark(mark, Mark::Dash))));
    // The radio's dot: a ring of the surface colour inside the accent border.
    const QString dot = QStringLiteral(
        "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %1, stop:0.5 %1, stop:0.62 %2, "
        "stop:1 %2)");
    // From the centre outwards the accent fills half the radius, blends up to 0.62 for a smooth
    // edge, and the fill colour takes the rest.
    add(QStringLiteral("QRadioButton::indicator:checked { border-color: %1; background: %2; }")
            .arg(css(k.primary), dot.arg(css(k.primary), css(fill))));
    // Has to follow the checked and indeterminate rules: at equal weight the later one wins, and a
    // disabled box loses the accent border. The rules below name two states and so outweigh this
    // one.
    add(QStringLiteral("QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %1; "
                       "background-color: %2; }")
            .arg(css(off), css(fill)));
    add(QStringLiteral("QCheckBox::indicator:checked:disabled { border-color: %1; background-color: %1;%2 }")
            .arg(css(offFill), imageRule(indicatorMark(offMark, Mark::Check))));
    add(QStringLiteral("QRadioButton::indicator:checked:disabled { border-color: %1; background: %2; }")
            .arg(css(off), dot.arg(css(off), css(fill))));
  }

  // Menus, cards and panels, dialogs.
  add(QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: %3px; padding: 4px 0px; }")
          .arg(css(t.menuBackground), css(t.menuBorder.isValid() ? t.menuBorder : k.outlineVariant))
          .arg(t.menuRadius));
  add(QStringLiteral("QMenu::item { padding: 8px 24px 8px 12px; color: %1; font-size: 14px; }").arg(css(k.onSurface)));
  add(QStringLiteral("QMenu::item:selected { background-color: %1; color: %2; }")
          .arg(css(k.primaryContainer), css(k.onPrimaryContainer)));
  add(QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 0px; }")
          .arg(css(t.dividerColor)));
  add(QStringLiteral("QFrame[card=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: %3px; }")
          .arg(css(t.cardBackground), css(t.cardBorder.isValid() ? t.cardBorder : k.outlineVariant))
          .arg(t.cardRadius));
  // Equal minimum and maximum fix the height, so a layout cannot stretch the line.
  add(QStringLiteral("QFrame[divider=\"true\"] { background-color: %1; border: none; min-height: %2px; "
                     "max-height: %2px; }")
          .arg(css(t.dividerColor))
          .arg(t.dividerThickness));
  // The property makes this outweigh the plain QDialog rule near the top, which would give the
  // page colour.
  add(QStringLiteral("QDialog[sheet=\"true\"] { background-color: %1; border: 1px solid %2; }")
          .arg(css(t.dialogBackground), css(t.dialogBorder.isValid() ? t.dialogBorder : k.outlineVariant)));

  // App bars (business bar).
  add(QStringLiteral("QFrame[appBar=\"true\"] { background-color: %1; border: none; border-bottom: 1px solid %2; }")
          .arg(css(t.appBarBackground), css(t.appBarBorder.isValid() ? t.appBarBorder : t.appBarBackground)));
  // Two types and a property weigh more than a textRole rule, so in a bar the role still sets a
  // label's size but the bar sets its colour.
  add(QStringLiteral("QFrame[appBar=\"true\"] QLabel { color: %1; }").arg(css(t.appBarForeground)));

  // Lists and tables.
  add(QStringLiteral("QListView, QTreeView, QTableView { background-color: %1; border: 1px solid %2; "
                     "border-radius: 4px; gridline-color: %3; selection-background-color: %4; "
                     "selection-color: %5; alternate-background-color: %6; }")
          .arg(css(k.surface), css(k.outline), css(t.dividerColor), css(k.primaryContainer),
               css(k.onPrimaryContainer), css(t.scaffoldBackground)));
  add(QStringLiteral("QListView::item { padding: %1px %2px; }").arg(t.listMinVertical).arg(t.listPaddingX));
  add(QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: none; border-bottom: 1px solid "
                     "%3; padding: 6px 8px; font-size: 12px; font-weight: 600; }")
          .arg(css(k.surface), css(k.onSurfaceVariant), css(k.outline)));

  // Scroll areas show the page behind them; slim scroll bars.
  add(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  // The viewport is the scroll area's child and the content is the viewport's, so two direct steps
  // reach the content and stop there. Panels inside it keep their background, and so does content
  // marked as a page or card, whose property rule weighs more.
  add(QStringLiteral("QScrollArea > QWidget > QWidget { background: transparent; }"));
  add(QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }"));
  add(QStringLiteral("QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }"));
  // The 2 px margins leave 6 px of handle in a 10 px bar. Both minimums are given because one rule
  // serves both directions; they keep the handle large enough to grab when the content is long.
  add(QStringLiteral("QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; "
                     "margin: 2px; }")
          .arg(css(k.outline)));
  // Zero sizes remove the arrow buttons at the ends.
  add(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"));
  add(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));

  // Progress bars (busy lines and indicators).
  add(QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 2px; max-height: 4px; "
                     "text-align: center; }")
          .arg(css(k.outlineVariant)));
  // 2 px is half of the bar's 4 px maximum height, so the ends are fully round.
  add(QStringLiteral("QProgressBar::chunk { background-color: %1; border-radius: 2px; }").arg(css(k.primary)));

  // Message bars (business_widgets::businessMessage).
  add(QStringLiteral("QFrame#businessMessageBar { background-color: %1; border-radius: %2px; }")
          .arg(css(k.inverseSurface))
          .arg(t.messageRadius));
  // The general text colour is chosen for the surface and would be hard to read on the inverse
  // surface.
  add(QStringLiteral("QFrame#businessMessageBar QLabel { color: %1; font-size: 14px; }").arg(css(k.onInverseSurface)));
  return s;
}

// Qt does not evaluate property selectors again when a dynamic property changes; taking the style
// off and applying it again does. A null widget is ignored.
void repolish(QWidget* widget) {
  if (!widget) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// The kind is an index into names, so their order must follow ButtonKind: Icon is 3 and gives
// "icon". A new kind needs its string at the same position, or the read goes past the end.
// "outlined" has no rule of its own and gets the plain QPushButton look. The button must not be
// null.
void setButtonKind(QAbstractButton* button, ButtonKind kind) {
  static const char* names[] = {"filled", "outlined", "text", "icon", "elevated", "chip"};
  button->setProperty("kind", QString::fromLatin1(names[static_cast<int>(kind)]));
  if (kind == ButtonKind::Chip) button->setCheckable(true);
  repolish(button);
}

// Muted is 2 and gives "muted"; the order must follow TextRole, and the label must not be null.
// The rules name QLabel, so a widget of another type gets the property but no new look from it.
void setTextRole(QWidget* label, TextRole role) {
  static const char* names[] = {"body", "bodySmall", "muted", "title", "titleSmall"};
  label->setProperty("textRole", QString::fromLatin1(names[static_cast<int>(role)]));
  repolish(label);
}

}  // namespace windows_desktop_style
