/*
 * Works out where the pending receipt request is kept, and reads, writes and removes that file.
 * pendingPath() joins a replaceable base folder with a hash of the namespace key, and its result
 * is the path the three file functions expect. A missing file is a normal case for reading and
 * removing; other failures detected here are thrown as std::runtime_error.
 */
#include "app/stock/windows_stock_receipts_journal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "app/stock/stock_export_files.h"

namespace windows_stock_receipts {

QString windowsBase() {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains(QStringLiteral("LOCALAPPDATA"))) return env.value(QStringLiteral("LOCALAPPDATA"));
  return QDir::tempPath();
}

QString linuxBase() {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString own = env.value(QStringLiteral("TAVRINO_DATA_HOME"));
  if (!own.isEmpty()) return own;
  const QString xdg = env.value(QStringLiteral("XDG_DATA_HOME"));
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  const QString home = env.value(QStringLiteral("HOME"));
  if (home.isEmpty()) return QString();
  return home + QStringLiteral("/.local/share");
}

JournalBase& journalBase() {
#ifdef _WIN32
  static JournalBase base = windowsBase;
#else
  static JournalBase base = linuxBase;
#endif
  // A reference is returned, so assigning to it changes the folder for every later pendingPath()
  // call.
  return base;
}

QString pendingPath(const std::string& namespaceKey) {
  // Hashing gives a fixed 64-character name, so characters such as "|" in the key never reach the
  // file system.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(namespaceKey), QCryptographicHash::Sha256).toHex();
  const JournalBase base = journalBase();
  return (base ? base() : QString()) + QStringLiteral("/TavrinoShop/pending-stock-receipts/") +
         QString::fromLatin1(digest) + QStringLiteral(".json");
}

std::optional<Json> readPendingFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Impossible de lire le fichier " + path.toStdString() + " : " +
                             file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  // Parsing without exceptions marks bad input as discarded. An empty file counts as bad too, so
  // it throws instead of passing for "no request".
  Json entry = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (entry.is_discarded() || !entry.is_object())
    throw std::runtime_error("Le fichier de la demande en attente est illisible (" + path.toStdString() + ").");
  return entry;
}

void writePendingFile(const QString& path, const Json& entry) {
  // A relative path would depend on the current folder, so it is refused before any folder is
  // made.
  if (QFileInfo(path).isRelative()) throw std::runtime_error("Dossier des données de l’utilisateur introuvable.");
  stock_files::makePrivateFolders(QFileInfo(path).absolutePath());
  stock_files::writeAtomically(path, QByteArray::fromStdString(entry.dump()));
}

void removePendingFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // A file already gone counts as removed, so removing twice is no error.
  if (::remove(name.constData()) != 0 && errno != ENOENT)
    throw std::runtime_error("Impossible de supprimer le fichier " + path.toStdString() + " : " +
                             std::strerror(errno));
}

}  // namespace windows_stock_receipts
