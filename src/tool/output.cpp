#include "tool/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tool/number_text.h"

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
      case Cell::Kind::integer: out += std::to_string(cell.integer_value); break;
      case Cell::Kind::flag: out += csv ? (cell.integer_value != 0 ? "1" : "0") : (cell.integer_value != 0 ? "true" : "false"); break;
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

std::optional<std::string> write_file_whole(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".vesk-XXXXXX";
  int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return "cannot write " + path + ": " + std::strerror(errno);
  // mkstemp makes the file private; a report is an ordinary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  bool written = write_all(descriptor, bytes);
  int write_error = errno;
  bool closed = ::close(descriptor) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(written ? errno : write_error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int rename_error = errno;
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(rename_error);
  }
  return std::nullopt;
}

}  // namespace vesk::tool
