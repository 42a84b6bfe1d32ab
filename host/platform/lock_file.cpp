/*
 * Holds a flock for as long as its descriptor stays open, so closing the descriptor is what
 * unlocks.
 */
#include "host/platform/lock_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<LockFile> LockFile::acquire(const std::filesystem::path& path, int* errorNumber) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errorNumber) *errorNumber = errno;
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errorNumber) *errorNumber = errno;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<LockFile>(new LockFile(fd));
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated release, including the destructor's, do nothing instead of closing a reused
  // descriptor number.
  fd_ = -1;
}

}  // namespace platform
