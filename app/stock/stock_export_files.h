#pragma once
// Files that must never be left half written: the exports the user keeps
// and the goods-receipt journal. The bytes go to a temporary file beside the
// target (mode 0600 whatever the umask), are flushed to disk, then renamed
// over the target and the folder is flushed too, so a failure or a crash
// leaves either the former file or the new one, whole.
#include <QByteArray>
#include <QString>

namespace stock_files {

// Throws std::runtime_error with the system's description of the failure;
// the former file, if any, is then untouched.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Makes every missing folder of the path, each 0700 whatever the umask (an
// existing folder is left as it is). Throws std::runtime_error on failure.
void makePrivateFolders(const QString& folder);

}  // namespace stock_files
