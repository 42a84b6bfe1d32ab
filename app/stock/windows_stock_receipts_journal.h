#pragma once
// The goods-receipt journal file: the one outstanding receipt request of an
// account and company, kept on this PC until the service settles it.
//
// Folder contract:
// - Windows: LOCALAPPDATA as it is when set, else the system's temporary
//   folder (windowsBase).
// - Linux: the user's private data folder, by the rules of the host's known
//   folder: TAVRINO_DATA_HOME when set and not empty, else XDG_DATA_HOME when
//   absolute, else $HOME/.local/share (linuxBase). The shared temporary
//   folder is never used here: another user could read or plant the file.
// Under it "TavrinoShop/pending-stock-receipts/", the lower-case SHA-256 hex
// of the namespace key and ".json". Folders made 0700, the file 0600.
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "embedding/json.h"

namespace windows_stock_receipts {

QString windowsBase();
QString linuxBase();
// The base folder in use (this platform's rule unless a test replaced it).
using JournalBase = std::function<QString()>;
JournalBase& journalBase();

// The journal file of a namespace key ("identity|company id").
QString pendingPath(const std::string& namespaceKey);

// The entry of the file, none when there is no file. Throws
// std::runtime_error when it cannot be read or is not a JSON object.
std::optional<Json> readPendingFile(const QString& path);
// The entry as compact UTF-8 JSON, written whole (atomically) and flushed.
// Throws std::runtime_error with the system's text.
void writePendingFile(const QString& path, const Json& entry);
// Removes the file when it exists; throws when it stays.
void removePendingFile(const QString& path);

}  // namespace windows_stock_receipts
