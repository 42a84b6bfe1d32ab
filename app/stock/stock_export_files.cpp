/*
 * Writes a file by filling a hidden temporary beside the target and renaming it over the target,
 * and makes private folder chains. Each failing step before the rename closes and deletes the
 * temporary as needed, then throws through one helper with the system's error text. The last
 * folder flush comes after the rename and reports nothing.
 */
#include "app/stock/stock_export_files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "app/core/app_clock.h"

namespace stock_files {

namespace {

// Takes the error number as an argument, so errno is read before the string building here can
// change it.
[[noreturn]] void fail(const QString& path, int error, const char* what = "Impossible d’écrire le fichier ") {
  const std::string text = what + QDir::toNativeSeparators(path).toStdString() + " : " + std::strerror(error);
  throw std::runtime_error(text);
}

void syncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void writeAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // The process id and the clock keep two writers of one folder apart.
  const QString temporary = folder + "/." + info.fileName() + "." + QString::number(::getpid()) + "." +
                            QString::number(app_clock::nowMicros()) + ".tmp";
  const QByteArray name = QFile::encodeName(temporary);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(path, errno);
  // The error arrives by value, read before close and unlink can overwrite errno. As fail throws,
  // nothing after a call to abandon runs.
  auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(name.constData());
    fail(path, error);
  };
  if (::fchmod(fd, 0600) != 0) abandon(errno);
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  // A write may take less than asked: of 10 bytes with 4 taken, data moves on by 4 and left falls
  // to 6.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    data += written;
    left -= written;
  }
  if (::fsync(fd) != 0) abandon(errno);
  // A late write error can surface at close, so it is checked before the rename. abandon would
  // close the descriptor twice.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.constData());
    fail(path, error);
  }
  if (::rename(name.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
    const int error = errno;
    ::unlink(name.constData());
    fail(path, error);
  }
  syncFolder(folder);
}

void makePrivateFolders(const QString& folder) {
  const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
  const QStringList parts = absolute.split('/', Qt::SkipEmptyParts);
  QString at;
  for (const QString& part : parts) {
    // For /a/b this gives /a, then /a/b: parents come before children.
    at += "/" + part;
    const QByteArray name = QFile::encodeName(at);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) fail(at, ENOTDIR, "Impossible de créer le dossier ");
      continue;
    }
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) fail(at, errno, "Impossible de créer le dossier ");
    ::chmod(name.constData(), 0700);
  }
}

}  // namespace stock_files
