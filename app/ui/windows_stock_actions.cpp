/*
 * Asks the user for a file and returns its path, or nothing on cancel. stockFileDialog() calls the
 * function held in current(), which starts as platformDialog() and can be swapped by
 * setFileDialog(). On Windows the request goes on to a PowerShell process through
 * powershellDialog(), elsewhere to Qt's dialog through nativeDialog(). The process path reports
 * its own failures by throwing FileDialogFailure.
 */
#include "app/ui/windows_stock_actions.h"

#include <QEventLoop>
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

std::optional<QString> platformDialog(const FileDialogRequest& request, QWidget* parent) {
#ifdef Q_OS_WIN
  (void)parent;
  return powershellFileDialog(request);
#else
  return nativeDialog(request, parent);
#endif
}

FileDialog& current() {
  static FileDialog dialog = platformDialog;
  return dialog;
}

}  // namespace

// "Images|*.jpg;*.png" splits at the first bar into "Images" and two patterns, giving "Images
// (*.jpg *.png)"; without a bar the text is returned unchanged.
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
  // The moved-from function must be refilled at once. An empty argument restores platformDialog,
  // so current() always has something to call.
  FileDialog previous = std::move(current());
  current() = dialog ? std::move(dialog) : FileDialog(platformDialog);
  return previous;
}

// Cancelling prints nothing and exits normally. The output is set to UTF-8 because
// powershellDialog() decodes it as such.
const char* const kPowershellScript =
    "Add-Type -AssemblyName System.Windows.Forms\n"
    "$d = if ($env:PS_DIALOG_SAVE -eq '1') { New-Object System.Windows.Forms.SaveFileDialog } "
    "else { New-Object System.Windows.Forms.OpenFileDialog }\n"
    "$d.Filter = $env:PS_DIALOG_FILTER\n"
    "$d.FileName = $env:PS_DIALOG_NAME\n"
    "if ($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { "
    "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; [Console]::Out.Write($d.FileName) }\n"
    "$d.Dispose()";

QStringList powershellArguments() {
  // Windows Forms dialogs need a single-threaded apartment, hence -STA.
  return {QStringLiteral("-NoProfile"), QStringLiteral("-STA"), QStringLiteral("-Command"),
          QString::fromUtf8(kPowershellScript)};
}

std::optional<QString> powershellFileDialog(const FileDialogRequest& request) {
  return powershellDialog(QStringLiteral("powershell.exe"), powershellArguments(), request);
}

std::optional<QString> powershellDialog(const QString& program, const QStringList& arguments,
                                        const FileDialogRequest& request) {
  QProcess process;
  // Starts from the inherited environment, since the child would otherwise have only the three
  // variables.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PS_DIALOG_SAVE", request.save ? "1" : "0");
  environment.insert("PS_DIALOG_FILTER", request.filter);
  environment.insert("PS_DIALOG_NAME", request.name);
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // The dialog waits for the user, without a time limit; the window keeps
  // drawing meanwhile.
  QEventLoop loop;
  bool failedToStart = false;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      failedToStart = true;
      loop.quit();
    }
  });
  // Started directly, never through a shell; the program is looked up on PATH.
  process.start(program, arguments, QIODevice::ReadOnly);
  // A start failure may be signalled inside start(), when quit() has no effect on a loop not yet
  // running; entering it then would wait forever.
  if (!failedToStart && process.state() != QProcess::NotRunning) loop.exec();
  if (failedToStart) throw FileDialogFailure(process.errorString().toStdString());
  // The loop can also end because the application quits while the dialog is still open.
  if (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) throw FileDialogFailure(kUnavailable);
  const QString path = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace windows_stock_actions
