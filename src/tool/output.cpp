#include "tool/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tool/number_text.h"
#include "tool/stop_signals.h"
#include "tool/write_seam.h"

namespace vesk::tool {

TableWriter::TableWriter(OutputFormat format, std::vector<std::string> columns)
    : format_(format), columns_(std::move(columns)) {
  for (const std::string& column : columns_) {
    std::string key;
    append_json_text(key, column);
    key += ':';
    json_keys_.push_back(std::move(key));
  }
}

void TableWriter::begin(std::string& out) const {
  switch (format_) {
    case OutputFormat::csv:
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i != 0) out += ',';
        append_csv_text(out, columns_[i]);
      }
      out += '\n';
      break;
    case OutputFormat::json: out += '['; break;
    case OutputFormat::json_lines: break;
  }
}

void TableWriter::row(std::string& out, std::span<const Cell> cells) {
  const bool csv = format_ == OutputFormat::csv;
  if (format_ == OutputFormat::json) out += first_row_ ? "\n" : ",\n";
  first_row_ = false;
  if (!csv) out += '{';
  for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
    if (i != 0) out += ',';
    if (!csv) out += json_keys_[i];
    const Cell& cell = cells[i];
    switch (cell.kind) {
      case Cell::Kind::real:
        if (csv) append_csv_real(out, cell.real_value);
        else append_json_real(out, cell.real_value);
        break;
      case Cell::Kind::real64:
        if (csv) append_csv_real(out, cell.real64_value);
        else append_json_real(out, cell.real64_value);
        break;
      case Cell::Kind::integer: out += std::to_string(cell.integer_value); break;
      case Cell::Kind::flag:
        out += csv ? (cell.integer_value != 0 ? "1" : "0") : (cell.integer_value != 0 ? "true" : "false");
        break;
      case Cell::Kind::text:
        if (csv) append_csv_text(out, cell.text_value);
        else append_json_text(out, cell.text_value);
        break;
    }
  }
  out += csv ? "\n" : "}";
  if (format_ == OutputFormat::json_lines) out += '\n';
}

void TableWriter::end(std::string& out) const {
  if (format_ == OutputFormat::json) out += first_row_ ? "]\n" : "\n]\n";
}

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_json_text(std::string& out, std::string_view text) {
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_csv_real(std::string& out, float value) { append_real(out, value); }

void append_json_real(std::string& out, float value) {
  if (std::isfinite(value)) append_real(out, value);
  else out += "null";
}

void append_csv_real(std::string& out, double value) { append_real(out, value); }

void append_json_real(std::string& out, double value) {
  if (std::isfinite(value)) append_real(out, value);
  else out += "null";
}

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

namespace {

constexpr std::size_t kLongestName = 255;  // NAME_MAX of Linux file systems

std::string cannot_write(const std::string& path, std::string_view cause) {
  return "cannot write " + path + ": " + std::string(cause);
}

// ".f.png.vesk-k3x9qa" beside f.png: the start of the name says whose it is,
// and it is never longer than a name may be, whatever the name it stands for.
std::string temporary_name(std::string_view name, std::uint64_t number) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".vesk-";
  for (int i = 0; i < 6; ++i, number /= kLetters.size()) suffix += kLetters[number % kLetters.size()];
  return "." + std::string(name.substr(0, kLongestName - 1 - suffix.size())) + suffix;
}

// A file on its way to its name. Its folder is opened once, so that every
// step works in the same folder and no path is longer than the one given.
struct PendingFile {
  const WholeFile* file = nullptr;
  int folder = -1;
  std::string name;
  std::string temporary;  // the temporary file's name while it exists
  // Placed with the old file kept under the temporary name, placed where
  // there was no file, or placed over the old file.
  enum class Placed { no, exchanged, created, replaced } placed = Placed::no;
};

// Whatever happens, no temporary file and no open folder stays behind.
struct PendingFiles {
  std::vector<PendingFile> files;
  ~PendingFiles() {
    for (PendingFile& p : files) {
      if (!p.temporary.empty()) ::unlinkat(p.folder, p.temporary.c_str(), 0);
      if (p.folder >= 0) ::close(p.folder);
    }
  }
};

bool injected(WriteStep step, int error) {
  if (!write_fault_injected(step)) return false;
  errno = error;
  return true;
}

std::optional<std::string> open_folder(PendingFile& p) {
  const std::string& path = p.file->path;
  const std::filesystem::path given(path);
  p.name = given.filename().string();
  if (path.empty()) return cannot_write(path, std::strerror(ENOENT));
  if (p.name.empty() || p.name == "." || p.name == "..") return cannot_write(path, std::strerror(EISDIR));
  const std::string folder = given.has_parent_path() ? given.parent_path().string() : ".";
  p.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (p.folder < 0) return cannot_write(path, std::strerror(errno));
  struct stat name_status {};
  if (::fstatat(p.folder, p.name.c_str(), &name_status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(name_status.st_mode)) return cannot_write(path, std::strerror(EISDIR));
  // A device or a pipe cannot be replaced whole, and replacing it would
  // take it away from everyone else who uses it.
  struct stat target_status {};
  const bool special = S_ISLNK(name_status.st_mode)
                           ? ::fstatat(p.folder, p.name.c_str(), &target_status, 0) == 0 &&
                                 !S_ISREG(target_status.st_mode) && !S_ISDIR(target_status.st_mode)
                           : !S_ISREG(name_status.st_mode);
  if (special) return cannot_write(path, "not a regular file (a device, a pipe or a socket)");
  return std::nullopt;
}

int create_temporary(PendingFile& p) {
  const std::uint64_t seed = temporary_name_seed();
  for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temporary_name(p.name, seed + attempt);
    if (injected(WriteStep::create, EACCES)) return -1;
    // Only where no file is, and never through a link someone left there.
    const int descriptor =
        ::openat(p.folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      p.temporary = std::move(candidate);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Every byte, flushed to the disk before the file takes its name: renamed
// unflushed, a crash soon after could leave the name on an empty file, and
// some file systems report a full disk only when the file is flushed.
// 0, or the errno of the write that failed.
int write_bytes(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = injected(WriteStep::write, ENOSPC) ? -1 : ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno != EINTR) return errno;
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The flush and the close after the writes (`error` the first fault of
// those, or 0); the error that stands.
int finish_temporary(int descriptor, int error) {
  if (error == 0 && (injected(WriteStep::sync, EIO) || ::fsync(descriptor) != 0)) error = errno;
  const bool closed = ::close(descriptor) == 0 && !injected(WriteStep::close, EIO);
  if (error == 0 && !closed) error = errno;
  return error;
}

std::optional<std::string> write_temporary(PendingFile& p) {
  const int descriptor = create_temporary(p);
  if (descriptor < 0) return cannot_write(p.file->path, std::strerror(errno));
  if (const int error = finish_temporary(descriptor, write_bytes(descriptor, p.file->bytes)))
    return cannot_write(p.file->path, std::strerror(error));
  return std::nullopt;
}

// The temporary file takes the name. While more files of the unit are to
// follow, the old file is kept (exchanged to the temporary name) so that a
// later failure can put it back.
int place(PendingFile& p, bool keep_old) {
  if (injected(WriteStep::rename, EPERM)) return errno;
  const char* temporary = p.temporary.c_str();
  const char* name = p.name.c_str();
  if (keep_old) {
    if (::renameat2(p.folder, temporary, p.folder, name, RENAME_EXCHANGE) == 0) {
      p.placed = PendingFile::Placed::exchanged;
      return 0;
    }
    if (errno == ENOENT && ::renameat2(p.folder, temporary, p.folder, name, RENAME_NOREPLACE) == 0) {
      p.placed = PendingFile::Placed::created;
      p.temporary.clear();
      return 0;
    }
    // A file system that cannot exchange names takes a plain rename.
    if (errno != EINVAL) return errno;
  }
  if (::renameat(p.folder, temporary, p.folder, name) != 0) return errno;
  p.placed = PendingFile::Placed::replaced;
  p.temporary.clear();
  return 0;
}

// The old file back under its name; false when that is no longer possible.
bool take_back(PendingFile& p) {
  switch (p.placed) {
    case PendingFile::Placed::exchanged:
      return ::renameat2(p.folder, p.temporary.c_str(), p.folder, p.name.c_str(), RENAME_EXCHANGE) == 0;
    case PendingFile::Placed::created: return ::unlinkat(p.folder, p.name.c_str(), 0) == 0;
    case PendingFile::Placed::replaced: return false;
    case PendingFile::Placed::no: return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> write_files_whole(std::span<const WholeFile> files) {
  PendingFiles pending;
  pending.files.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    pending.files[i].file = &files[i];
    if (std::optional<std::string> problem = open_folder(pending.files[i])) return problem;
  }
  for (PendingFile& p : pending.files) {
    if (std::optional<std::string> problem = write_temporary(p)) return problem;
  }
  // A stop signal that came while the files were written leaves the old
  // files as they were; the end of `pending` removes the temporary ones.
  throw_if_stopped();
  for (std::size_t i = 0; i < pending.files.size(); ++i) {
    PendingFile& p = pending.files[i];
    if (const int error = place(p, i + 1 < pending.files.size())) {
      std::string message = cannot_write(p.file->path, std::strerror(error));
      for (std::size_t j = 0; j < i; ++j) {
        if (!take_back(pending.files[j])) message += "; " + pending.files[j].file->path + " holds the new bytes";
      }
      return message;
    }
  }
  // Only the old files kept for a failure are left under temporary names,
  // and the end of `pending` removes them.
  return std::nullopt;
}

struct WholeFileStream::Pending {
  WholeFile file;
  PendingFiles files;
};

WholeFileStream::WholeFileStream(std::string path) : pending_(std::make_unique<Pending>()) {
  pending_->file.path = std::move(path);
  pending_->files.files.resize(1);
  pending_->files.files[0].file = &pending_->file;
}

WholeFileStream::~WholeFileStream() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<std::string> WholeFileStream::open() {
  PendingFile& p = pending_->files.files[0];
  if (std::optional<std::string> problem = open_folder(p)) return problem;
  descriptor_ = create_temporary(p);
  if (descriptor_ < 0) return cannot_write(p.file->path, std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> WholeFileStream::append(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() < kBufferBytes) return std::nullopt;
  return flush_buffer();
}

std::optional<std::string> WholeFileStream::flush_buffer() {
  const int error = write_bytes(descriptor_, buffer_);
  buffer_.clear();
  if (error != 0) return cannot_write(pending_->file.path, std::strerror(error));
  return std::nullopt;
}

std::optional<std::string> WholeFileStream::commit() {
  PendingFile& p = pending_->files.files[0];
  const int error = finish_temporary(descriptor_, write_bytes(descriptor_, buffer_));
  descriptor_ = -1;
  buffer_.clear();
  if (error != 0) return cannot_write(p.file->path, std::strerror(error));
  throw_if_stopped();
  if (const int placing = place(p, false)) return cannot_write(p.file->path, std::strerror(placing));
  return std::nullopt;
}

std::optional<std::string> write_file_whole(const std::string& path, std::string_view bytes) {
  const WholeFile file{path, bytes};
  return write_files_whole(std::span(&file, 1));
}

std::optional<std::string> write_output(const std::string& path, std::string_view bytes) {
  if (path != "-") return write_file_whole(path, bytes);
  if (write_standard_output(bytes)) return std::nullopt;
  return cannot_write("the output", std::strerror(errno));
}

}  // namespace vesk::tool
