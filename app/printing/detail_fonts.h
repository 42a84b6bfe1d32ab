#pragma once
// The fonts of the closure detail prints: the sans-serif pair of the Windows
// fonts folder when that folder holds both files, otherwise none and the PDF
// keeps its standard fonts.
//
// Contract (what a Windows implementation keeps as it is):
// - fontsFolder: the value of WINDIR, or "C:\Windows" when it is not set,
//   followed by "/Fonts".
// - readFonts: both files of the folder read whole, or none when either is
//   missing or unreadable (one file alone counts as none).
// - systemFonts: readFonts of fontsFolder. On Linux WINDIR is normally unset
//   and no "C:\Windows" folder exists, so it finds none.
#include <optional>

#include <QByteArray>
#include <QString>

namespace detail_fonts {

struct FontPair {
  QByteArray regular;
  QByteArray bold;
};

inline constexpr const char* kRegularFile = "segoeui.ttf";
inline constexpr const char* kBoldFile = "segoeuib.ttf";

QString fontsFolder();
std::optional<FontPair> readFonts(const QString& folder);
std::optional<FontPair> systemFonts();

}  // namespace detail_fonts
