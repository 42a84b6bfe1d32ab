/*
 * Shows a blocking message box, or writes the message to standard error when dialogs are switched
 * off or impossible.
 */
#include "host/platform/message_box.h"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>

namespace platform {

void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon) {
  // The cast also gives null for a plain QCoreApplication, under which widgets cannot be created.
  if (qEnvironmentVariable(kNoDialogs) == QLatin1String("1") || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    return;
  }
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // the text may carry an error's own words
  box.exec();
}

}  // namespace platform
