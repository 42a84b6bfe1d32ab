#pragma once
// The file dialog of the screens that export files or take a picture or a
// logo from the PC. On Linux it is the toolkit's own dialog; on Windows the
// PowerShell dialog, started as a process with its parameters in its
// environment ("PS_DIALOG_SAVE", "PS_DIALOG_FILTER", "PS_DIALOG_NAME") and
// answering the chosen path on its standard output.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <QString>
#include <QStringList>

class QWidget;

namespace windows_stock_actions {

// A failure of the dialog itself (not a cancel): its text is shown as it is.
struct FileDialogFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDefaultFilter = "Images|*.jpg;*.jpeg;*.png;*.webp;*.gif";
inline constexpr const char* kUnavailable = "La fenêtre de sélection du fichier est indisponible.";

struct FileDialogRequest {
  QString filter = QString::fromUtf8(kDefaultFilter);  // "Label|*.a;*.b"
  QString name;                                         // proposed file name (save)
  bool save = false;
};

// The chosen file's path, or none when the user cancelled. Throws
// FileDialogFailure when the dialog cannot be shown.
std::optional<QString> stockFileDialog(FileDialogRequest request = {}, QWidget* parent = nullptr);

// The dialog in use; tests and the screenshots replace it. Gives the previous.
using FileDialog = std::function<std::optional<QString>(const FileDialogRequest& request, QWidget* parent)>;
FileDialog setFileDialog(FileDialog dialog);

// The Windows contract, kept runnable here for its test: runs `program` with
// `arguments` and the three variables, the path is its trimmed UTF-8 output
// (empty: none). A program that cannot start throws FileDialogFailure with
// the system's description; a non-zero exit code with kUnavailable. The
// application's events go on while it waits.
std::optional<QString> powershellDialog(const QString& program, const QStringList& arguments,
                                        const FileDialogRequest& request);

// The constant script of the Windows dialog: the filter and the name reach
// it only through the environment.
extern const char* const kPowershellScript;
// "-NoProfile", "-STA", "-Command" and the script.
QStringList powershellArguments();
// "powershell.exe", found on the search path, with those arguments: the
// dialog in use on Windows.
std::optional<QString> powershellFileDialog(const FileDialogRequest& request);

// The filter "Label|*.a;*.b" as the toolkit's "Label (*.a *.b)".
QString nativeFilter(const QString& filter);

}  // namespace windows_stock_actions
