#pragma once
// Small pieces shared by the client and patient screens: the line icons that
// the shared set lacks (edit, add, save...), drawn from SVG in the given
// colour, a flat icon button, a scrolling column and a dialog of their own.
#include <functional>
#include <utility>

#include <QColor>
#include <QIcon>
#include <QString>

class QDialog;
class QLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace clients_widgets {
enum class Glyph { Edit, Add, Save, Sync, Document, Care, Tooth, Event };
QIcon icon(Glyph glyph, const QColor& colour, int size = 20);
}  // namespace clients_widgets

namespace clients_widgets {
// A flat icon button with its tooltip as its accessible name.
QToolButton* iconButton(const QString& name, const QIcon& icon, const QString& tip);
// A frameless scroll area around a column; the column's widget is `maxWidth` wide at most (0: any).
std::pair<QScrollArea*, QVBoxLayout*> scrollColumn(const char* name, int margin, int spacing, int maxWidth = 0);
// The bar of a full page: a way back, then the title.
QWidget* pageBar(const QString& title, std::function<void()> back);
// Empties a layout. Its widgets leave the window at once and are deleted
// later: one of them may be the button whose click asked for this.
void clearLayout(QLayout* layout);
// A dialog over the window of `context` holding `content`, deleted once it is closed.
QDialog* hostDialog(QWidget* context, QWidget* content, const char* name, int width, int height);
}  // namespace clients_widgets
