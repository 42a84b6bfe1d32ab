#pragma once
// The looks the proforma workspace shares between its parts: the catalogue
// row's height, the breakpoint, the scaled fonts and the sheets that hold a
// colour of the appearance (made again by the workspace's restyle()).
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include "app/ui/desktop_ui.h"

class QFrame;
class QToolButton;
class QWidget;

namespace proforma_look {

inline constexpr int kBreakpoint = 900;
inline constexpr int kRowHeight = 70;
// The catalogue panel is this wide at least beside the document: its rows
// keep room for the price between the cart and the two buttons.
inline constexpr int kCatalogueWidth = 330;
// The number field is this wide at least, wider when its hint needs it.
inline constexpr int kNumberFieldWidth = 110;

// The font made larger or smaller by `factor`, whether it is sized in points
// or, as the application's own font, in pixels.
QFont scaled(QFont font, double factor);
QString quantityText(double value);
QString boxSheet(const QWidget* frame, const QWidget* source);
// The size in the sheet too: the application's sheet gives every tool button
// its own size and corners, which would make these small squares.
QString roundSheet(const QWidget* button);
QString numberSheet(const QWidget* button);
QString addSheet(const QWidget* button);
using desktop_ui::setSheet;
QFrame* box(QWidget* parent, const char* name);
QToolButton* roundButton(QWidget* parent, const char* name, const QIcon& icon, const QString& tip);
QIcon mailIcon(const QColor& color);

}  // namespace proforma_look
