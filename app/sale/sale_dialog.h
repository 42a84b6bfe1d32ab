#pragma once
// Modal dialogs of the sale screens, on the printing screens' dialog (the
// screen below dimmed and locked while it is open): a titled frame with the
// caller's widgets and a button row, and a confirmation.
#include <QCoroTask>
#include <QString>

class PrintDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sale_dialog {

// Not shown yet. `contentWidth` is the body's width; `contentHeight` fixes
// its height when above 0.
struct Frame {
  PrintDialog* dialog = nullptr;
  QVBoxLayout* body = nullptr;
  QHBoxLayout* buttons = nullptr;
  // Adds a button to the row at the bottom right; `filled` for the main action.
  QPushButton* addButton(const QString& text, bool filled = false) const;
};
Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth,
            int contentHeight = 0);

// Shows the dialog and completes with its result once it has closed (a
// dialog gone away open counts as rejected); it deletes itself afterwards.
QCoro::Task<int> run(PrintDialog* dialog);

// `text` with "Annuler" and a filled `accept` button. True only when `accept`
// was pressed.
QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width);

}  // namespace sale_dialog
