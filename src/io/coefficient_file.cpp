// The library's own opening of a coefficient file: read-only, never
// created, not locked; its bytes go to the reader through one fixed buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "core/coefficient_reader.h"
#include "vesk/coefficients.h"

namespace vesk {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kOpenFailed = error_number(FailureCode::open_refused);
constexpr int kNoMemory = error_number(FailureCode::no_buffer_memory);

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

class FileBytes final : public ByteSource {
 public:
  FileBytes(int descriptor, char* buffer) : descriptor_(descriptor), buffer_(buffer) {}

  // The chunk points into the one buffer, so each call overwrites the bytes of the call before.
  // Size 0 with error 0 marks the end of the file; a read interrupted by a signal is repeated.
  ByteChunk next_chunk() override {
    for (;;) {
      ssize_t got = ::read(descriptor_, buffer_, kBufferSize);
      if (got >= 0) return {buffer_, static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {nullptr, 0, errno};
    }
  }

 private:
  int descriptor_;
  char* buffer_;
};

}  // namespace

Expected<CoefficientTable, CoefficientFileError> read_coefficient_file(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return unexpected(host_file_error(kOpenFailed, errno, 0, path));
  struct stat status {};
  // errno is read while the return value is built, before the destructor of file calls close and
  // could change it.
  if (::fstat(file.get(), &status) != 0) return unexpected(host_file_error(kOpenFailed, errno, 0, path));
  // Opening a directory read-only succeeds, so without this check the mistake would first show as
  // a failed read.
  if (S_ISDIR(status.st_mode)) return unexpected(host_file_error(kOpenFailed, EISDIR, 0, path));

  // The nothrow form gives null instead of throwing, so a shortage of memory comes back as an
  // error value like the others.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) return unexpected(host_file_error(kNoMemory, ENOMEM, 0, path));
  FileBytes source(file.get(), buffer.get());
  return read_coefficient_source(source, path);
}

}  // namespace vesk
