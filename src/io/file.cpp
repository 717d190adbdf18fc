/*
 * Wraps the host's file calls so that failures come back as errno values in small results, without
 * a report. Operations ask fault_injected before they act, close_file after, and a fault yields a
 * fixed error. Reads and writes repeat calls that a signal interrupted. A descriptor returned by
 * either open belongs to the caller, who hands it to close_file.
 */
#include "io/file.h"

#include "io/fault_seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

namespace vesk::io {

namespace {

// A file whose permission bits allow no writing at all is read-only for
// every user, root included.
bool read_only(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0;
}

bool regular(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// Opened without blocking, so that a pipe in a file's place fails its read
// instead of making the program wait.
OpenResult open_exclusive(const std::string& name, bool writable) {
  if (fault_injected(FileOperation::open)) return {-1, EACCES};
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int descriptor = ::open(name.c_str(), flags);
  bool existed = descriptor >= 0;
  // O_CREAT is kept out of the first open so that existed can tell an old file from a new one. A
  // new file skips the read-only check, which it would otherwise fail under a umask that strips
  // the write bits.
  if (!existed && errno == ENOENT && writable) descriptor = ::open(name.c_str(), flags | O_CREAT, 0666);
  if (descriptor < 0) return {-1, errno};
  if (existed && writable && read_only(descriptor)) {
    ::close(descriptor);
    return {-1, EACCES};
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the lock's error is saved first.
    int error = errno;
    ::close(descriptor);
    return {-1, error};
  }
  return {descriptor, 0};
}

OpenResult open_for_reading(const char* name) {
  if (fault_injected(FileOperation::open)) return {-1, EACCES};
  // Without O_NONBLOCK, opening a pipe that has no writer would wait here and never reach the
  // check for a regular file.
  int descriptor = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return {-1, errno};
  if (!regular(descriptor)) {
    ::close(descriptor);
    return {-1, EINVAL};
  }
  return {descriptor, 0};
}

TransferResult read_some(int descriptor, char* buffer, std::size_t capacity) {
  if (fault_injected(FileOperation::read)) return {0, EIO};
  for (;;) {
    ssize_t got = ::read(descriptor, buffer, capacity);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

TransferResult write_all(int descriptor, const char* data, std::size_t size) {
  if (fault_injected(FileOperation::write)) return {0, ENOSPC};
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(descriptor, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    // Nothing written and no errno: taken as an error, since repeating the call could loop
    // forever.
    if (put == 0) return {done, EIO};
    done += static_cast<std::size_t>(put);
  }
  return {done, 0};
}

int seek_to(int descriptor, std::uint64_t offset) {
  if (fault_injected(FileOperation::seek)) return ESPIPE;
  return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int cut_at(int descriptor, std::uint64_t offset) {
  if (fault_injected(FileOperation::cut)) return EIO;
  // A device or pipe holds no previous contents to discard.
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode)) return 0;
  return ::ftruncate(descriptor, static_cast<off_t>(offset)) != 0 ? errno : 0;
}

int close_file(int descriptor) {
  int error = ::close(descriptor) != 0 ? errno : 0;
  // The descriptor is closed even when a fault is injected, so a simulated failure leaks nothing.
  return fault_injected(FileOperation::close) ? EIO : error;
}

char* allocate_buffer(std::size_t size) {
  if (fault_injected(FileOperation::buffer)) return nullptr;
  return new (std::nothrow) char[size];
}

void release_buffer(char* buffer) { delete[] buffer; }

}  // namespace vesk::io
