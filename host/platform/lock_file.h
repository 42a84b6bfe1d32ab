#pragma once
// An exclusive lock on a file, held by this process until released.
#include <filesystem>
#include <memory>

namespace platform {

class LockFile {
 public:
  // Contract: opens the file for reading and writing, creating it when absent
  // (nothing is ever read from it or written to it), and takes an exclusive
  // lock without waiting. Gives null when the file cannot be opened or another
  // process holds the lock; errorNumber (when given) receives the system error.
  // The lock lasts until release() or destruction; the file is never deleted.
  // Linux: open(O_RDWR | O_CREAT) and flock(LOCK_EX | LOCK_NB); the kernel drops
  // the lock when the process ends, however it ends.
  // Windows: CreateFileW with no sharing and OPEN_ALWAYS.
  static std::unique_ptr<LockFile> acquire(const std::filesystem::path& path, int* errorNumber = nullptr);

  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Closes the handle, which ends the lock. Safe to call twice.
  void release();

 private:
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
