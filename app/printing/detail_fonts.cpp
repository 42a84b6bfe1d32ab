/*
 * Loads a regular and a bold font file as raw bytes, all or nothing: readFonts gives up at the
 * first file that cannot be opened, and systemFonts applies it to the folder from fontsFolder.
 */
#include "app/printing/detail_fonts.h"

#include <QFile>

namespace detail_fonts {
namespace {

std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  // Only a failed open gives none; an empty file yields an empty array.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace

QString fontsFolder() {
  const QString windir = qEnvironmentVariableIsSet("WINDIR") ? qEnvironmentVariable("WINDIR") : QStringLiteral("C:\\Windows");
  return windir + QStringLiteral("/Fonts");
}

std::optional<FontPair> readFonts(const QString& folder) {
  auto regular = readWhole(folder + QLatin1Char('/') + QLatin1String(kRegularFile));
  if (!regular) return std::nullopt;
  auto bold = readWhole(folder + QLatin1Char('/') + QLatin1String(kBoldFile));
  if (!bold) return std::nullopt;
  return FontPair{std::move(*regular), std::move(*bold)};
}

std::optional<FontPair> systemFonts() { return readFonts(fontsFolder()); }

}  // namespace detail_fonts
