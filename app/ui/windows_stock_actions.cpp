#include "app/ui/windows_stock_actions.h"

#include <QFileDialog>
#include <QProcess>
#include <QProcessEnvironment>

namespace windows_stock_actions {

namespace {

std::optional<QString> nativeDialog(const FileDialogRequest& request, QWidget* parent) {
  const QString filter = nativeFilter(request.filter);
  const QString path = request.save ? QFileDialog::getSaveFileName(parent, QString(), request.name, filter)
                                    : QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
  if (path.trimmed().isEmpty()) return std::nullopt;
  return path;
}

FileDialog& current() {
  static FileDialog dialog = nativeDialog;
  return dialog;
}

}  // namespace

QString nativeFilter(const QString& filter) {
  const qsizetype bar = filter.indexOf('|');
  if (bar < 0) return filter;
  QStringList patterns = filter.mid(bar + 1).split(';', Qt::SkipEmptyParts);
  return filter.left(bar) + " (" + patterns.join(' ') + ")";
}

std::optional<QString> stockFileDialog(FileDialogRequest request, QWidget* parent) {
  return current()(request, parent);
}

FileDialog setFileDialog(FileDialog dialog) {
  FileDialog previous = std::move(current());
  current() = dialog ? std::move(dialog) : FileDialog(nativeDialog);
  return previous;
}

std::optional<QString> powershellDialog(const QString& program, const QStringList& arguments,
                                        const FileDialogRequest& request) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PS_DIALOG_SAVE", request.save ? "1" : "0");
  environment.insert("PS_DIALOG_FILTER", request.filter);
  environment.insert("PS_DIALOG_NAME", request.name);
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, arguments);
  // The dialog waits for the user: no time limit.
  if (!process.waitForStarted(-1) || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    throw FileDialogFailure(kUnavailable);
  }
  const QString path = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace windows_stock_actions
