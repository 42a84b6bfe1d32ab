#pragma once
// Modal dialogs of the sale screens: a titled frame with a button row, and
// waiting for its result from a coroutine.
#include <QCoroTask>
#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sale_dialog {

// A modal dialog over the parent's window with the theme's sheet look: the
// title in bold at the top, then `body` (the caller's widgets), then the
// button row at the bottom right. `contentWidth`/`contentHeight` fix the
// body's size when above 0. Not shown yet.
struct Frame {
  QDialog* dialog = nullptr;
  QVBoxLayout* body = nullptr;
  QHBoxLayout* buttons = nullptr;
  // Adds a button to the row; `filled` for the main action.
  QPushButton* addButton(const QString& text, bool filled = false) const;
};
Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth = 0,
            int contentHeight = 0);

// Opens the dialog (window-modal) and completes with its result once it
// finishes; a dialog destroyed meanwhile counts as rejected.
QCoro::Task<int> run(QDialog* dialog);

// A confirmation: `text` with "Annuler" and a filled `accept` button. True
// only when `accept` was pressed.
QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width);

}  // namespace sale_dialog
