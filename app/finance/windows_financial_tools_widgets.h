/*
 * Icon bodies are bare SVG fragments with no outer element and no colour of their own; iconButton
 * hands one to shell_icons::drawnIcon together with a colour. The status colours are functions
 * that ask the theme controller at each call, while the blue is one constant for both themes. What
 * label and iconButton build keeps the colour it was given, so a widget has to be rebuilt or
 * restyled to follow a theme change. Both return a widget without a parent, and the caller has to
 * place it in a layout or parent that will own it.
 */
#pragma once
// The drawn pieces that the financial tools screen and its kinds' views
// share: the line icons, the status colours, plain labels, icon buttons and
// a layout that wraps its children.
#include <algorithm>

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QToolButton>

#include "app/ui/flow_layout.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_theme_controller.h"

namespace financial_tools_widgets {

using Flow = desktop_ui::FlowLayout;

inline constexpr const char* kCheck = R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
inline constexpr const char* kPlus = R"(<path d="M12 5v14M5 12h14"/>)";
inline constexpr const char* kCross = R"(<path d="M6 6l12 12M18 6L6 18"/>)";
inline constexpr const char* kPen = R"(<path d="M4.5 19.5l1-4L16 5a1.8 1.8 0 0 1 2.6 2.6L8 18z"/><path d="M14 7l3 3"/>)";
inline constexpr const char* kBin = R"(<path d="M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13"/>)";
inline constexpr const char* kPrint = R"(<path d="M7 9V4h10v5M7 17H5v-7h14v7h-2"/><rect x="7" y="14" width="10" height="6"/>)";
inline constexpr const char* kCalendar = R"(<rect x="4" y="5.5" width="16" height="14" rx="1.5"/><path d="M4 10h16M8 3.5v4M16 3.5v4"/>)";
inline constexpr const char* kSafe = R"(<rect x="4" y="4" width="16" height="16" rx="2"/><circle cx="12" cy="12" r="3.5"/><path d="M12 8.5v1M12 14.5v1"/>)";
inline constexpr const char* kFolder = R"(<path d="M3.5 18.5v-12h6l2 2h9v2"/><path d="M3.5 18.5l3-8h15l-3 8z"/>)";
inline constexpr const char* kWallet = R"(<rect x="3.5" y="6.5" width="17" height="13" rx="2"/><path d="M3.5 10h17M15.5 14.5h2"/>)";
inline constexpr const char* kClock = R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>)";

inline const QColor kBlue(0x15, 0x65, 0xc0);
// The status colours, lighter over the dark theme's surfaces.
inline bool darkTheme() { return WindowsThemeController::instance().dark(); }
inline QColor green() { return darkTheme() ? QColor(0x66, 0xbb, 0x6a) : QColor(0x2e, 0x7d, 0x32); }
inline QColor red() { return darkTheme() ? QColor(0xef, 0x53, 0x50) : QColor(0xc6, 0x28, 0x28); }
inline QColor orange() { return darkTheme() ? QColor(0xff, 0xa7, 0x26) : QColor(0xe6, 0x6a, 0x00); }

inline QLabel* label(const QString& text, int px = 14, bool bold = false, const QColor& colour = QColor()) {
  auto* l = new QLabel(text);
  // Forced because QLabel's default format would render a text that looks like HTML as markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QString css = QStringLiteral("font-size:%1px;").arg(px);
  if (bold) css += QStringLiteral("font-weight:700;");
  // An invalid colour, the default, writes no colour rule and the text keeps the inherited one;
  // name() gives #rrggbb, so any alpha is dropped.
  if (colour.isValid()) css += QStringLiteral("color:%1;").arg(colour.name());
  l->setStyleSheet(css);
  return l;
}

inline QToolButton* iconButton(const char* body, const QString& tip, const QString& name, const QColor& colour) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setIcon(shell_icons::drawnIcon(QString::fromUtf8(body), colour, 20));
  b->setAutoRaise(true);
  return b;
}

}  // namespace financial_tools_widgets
