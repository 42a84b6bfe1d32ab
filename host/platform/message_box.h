#pragma once
// A modal message box without owner window.
#include <string>

namespace platform {

enum class MessageIcon { Error, Information };

// Environment variable: when "1", message boxes are written to standard error
// instead of being shown, so automated runs never block on a dialog.
inline constexpr const char* kNoDialogs = "TAVRINO_HOST_NO_DIALOGS";

// Contract: shows the text (UTF-8) under the title with the icon and one OK
// button, and returns when the user has dismissed it. Needs a QApplication on
// Linux. Windows: MessageBoxW with no owner and MB_ICONERROR / MB_ICONINFORMATION.
void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon);

}  // namespace platform
