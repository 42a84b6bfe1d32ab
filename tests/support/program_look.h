#pragma once
// The program's look in a widget test: the style, font, palette and sheet of
// a theme, whose paddings and fonts decide what fits; put back as it was
// when the test ends.
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace test_support {

class ProgramLook {
 public:
  ProgramLook()
      : style_(QApplication::style()->name()), font_(QApplication::font()), palette_(QApplication::palette()),
        sheet_(qApp->styleSheet()) {}
  ~ProgramLook() {
    qApp->setStyleSheet(sheet_);
    QApplication::setStyle(QStyleFactory::create(style_));
    QApplication::setFont(font_);
    QApplication::setPalette(palette_);
  }
  ProgramLook(const ProgramLook&) = delete;
  ProgramLook& operator=(const ProgramLook&) = delete;
  void apply(bool dark) {
    const mobile_theme::Theme& theme = dark ? WindowsThemeController::darkTheme() : WindowsThemeController::lightTheme();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(theme.fontFamily);
    font.setPixelSize(14);
    QApplication::setFont(font);
    QApplication::setPalette(windows_desktop_style::palette(theme));
    qApp->setStyleSheet(windows_desktop_style::styleSheet(theme));
  }

 private:
  QString style_;
  QFont font_;
  QPalette palette_;
  QString sheet_;
};

}  // namespace test_support
