// Ownership of host file descriptors, and host-file locks. Internal to the layer.
#pragma once

#include <unistd.h>

#include <string>

namespace kst::host {

// Owns one host file descriptor; closes it when it goes.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor and reports whether the close succeeded (a write error may show here).
  [[nodiscard]] bool Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

enum class LockMode { Shared, Exclusive };

// Opens lock_path to read and write, creating it and its folder (and the folder's parent) when
// missing. Invalid, with errno set, when it cannot be opened.
UniqueFd OpenLockFile(const std::string& lock_path);

// Holds a flock() on a lock file for its lifetime. Every holder opens the lock file itself, so
// the lock serialises the threads of one process as well as processes; the kernel drops it when
// its holder dies, so a crashed writer never leaves a file locked.
class FileLock {
public:
  // Opens (creating it and its folder when missing) and locks lock_path, waiting for the lock.
  FileLock(const std::string& lock_path, LockMode mode);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return error_ == 0; }
  // errno of the failure when the lock is not held.
  int error() const { return error_; }

private:
  UniqueFd fd_;
  int error_ = 0;
};

// The lock file in lock_folder that stands for host_path: named by a hash of the path folded to
// lower case, so two spellings of one Windows name share a lock (a rare collision only
// serialises two files).
std::string LockFileFor(const std::string& lock_folder, const std::string& host_path);

}  // namespace kst::host
