// The library's own read of a coefficient file: read-only, never created,
// not locked, through one fixed buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "core/coefficient_reader.h"
#include "core/message_catalog.h"
#include "vesk/coefficients.h"

namespace vesk {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kOpenFailed = error_number(FailureCode::open_refused);
constexpr int kReadFailed = error_number(FailureCode::read_failed);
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

  ByteChunk next_chunk() override {
    for (;;) {
      ssize_t got = ::read(descriptor_, buffer_, kBufferSize);
      if (got >= 0) return {buffer_, static_cast<std::size_t>(got), 0};
      if (errno != EINTR) {
        error_ = errno;
        return {nullptr, 0, errno};
      }
    }
  }

  int error() const { return error_; }

 private:
  int descriptor_;
  char* buffer_;
  int error_ = 0;
};

CoefficientFileError host_error(int error_number, int host_error, std::uint32_t record, const std::string& path) {
  std::string message(builtin_message(error_number));
  message += " (" + std::generic_category().message(host_error) + ")";
  return {error_number, record, 0, std::move(message), path};
}

}  // namespace

Expected<CoefficientTable, CoefficientFileError> read_coefficient_file(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return unexpected(host_error(kOpenFailed, errno, 0, path));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return unexpected(host_error(kOpenFailed, errno, 0, path));
  if (S_ISDIR(status.st_mode)) return unexpected(host_error(kOpenFailed, EISDIR, 0, path));

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) return unexpected(host_error(kNoMemory, ENOMEM, 0, path));
  FileBytes source(file.get(), buffer.get());
  CoefficientTable table;
  if (std::optional<ReaderFault> fault = read_coefficient_table(source, table)) {
    if (fault->code == FailureCode::read_failed) {
      return unexpected(host_error(kReadFailed, source.error(), fault->place.record, path));
    }
    return unexpected(file_error(*fault, path));
  }
  return table;
}

}  // namespace vesk
