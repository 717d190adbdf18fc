#include "tool/csv_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vesk::tool {

ReadFunction read_from_descriptor(int descriptor) {
  return [descriptor](char* buffer, std::size_t size) -> long {
    for (;;) {
      ssize_t got = ::read(descriptor, buffer, size);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  };
}

RecordScan find_record_end(std::string_view bytes, std::size_t from, bool at_end, CsvRecordEnd& found) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t position = from;
  std::uint64_t quoted_line_ends = 0;
  for (;;) {
    const char* line_feed = static_cast<const char*>(std::memchr(data + position, '\n', size - position));
    std::size_t segment_end = line_feed ? static_cast<std::size_t>(line_feed - data) : size;
    const char* quote = static_cast<const char*>(std::memchr(data + position, '"', segment_end - position));
    if (quote == nullptr) {
      if (line_feed == nullptr) {
        if (!at_end) return RecordScan::needs_more;
        found = {size, size, quoted_line_ends};
        return RecordScan::whole;
      }
      std::size_t text_end = segment_end;
      if (text_end > from && data[text_end - 1] == '\r') --text_end;
      found = {text_end, segment_end + 1, quoted_line_ends + 1};
      return RecordScan::whole;
    }
    // Inside quotes up to the closing quote; a doubled quote stays inside.
    position = static_cast<std::size_t>(quote - data) + 1;
    for (;;) {
      const char* close = static_cast<const char*>(std::memchr(data + position, '"', size - position));
      if (close == nullptr) return at_end ? RecordScan::unclosed_quote : RecordScan::needs_more;
      std::size_t close_at = static_cast<std::size_t>(close - data);
      quoted_line_ends += static_cast<std::uint64_t>(std::count(data + position, close, '\n'));
      if (close_at + 1 == size && !at_end) return RecordScan::needs_more;
      if (close_at + 1 < size && data[close_at + 1] == '"') {
        position = close_at + 2;
        continue;
      }
      position = close_at + 1;
      break;
    }
  }
}

CsvBlockReader::CsvBlockReader(ReadFunction read, std::size_t block_bytes, std::size_t max_record_bytes)
    : read_(std::move(read)), block_bytes_(std::max<std::size_t>(block_bytes, 1)),
      max_record_bytes_(std::max<std::size_t>(max_record_bytes, 1)) {}

bool CsvBlockReader::fill(std::string& bytes, std::size_t wanted) {
  while (!at_end_ && bytes.size() < wanted) {
    std::size_t have = bytes.size();
    bytes.resize(wanted);
    long got = read_(bytes.data() + have, wanted - have);
    if (got < 0) {
      bytes.resize(have);
      error_ = CsvReadError{line_, std::string("the input cannot be read: ") + std::strerror(errno)};
      return false;
    }
    bytes.resize(have + static_cast<std::size_t>(got));
    if (got == 0) at_end_ = true;
  }
  return true;
}

bool CsvBlockReader::stop_at(CsvBlock& block, std::size_t from, CsvReadError error) {
  // The whole records before the fault are still given, the fault after them.
  block.bytes.resize(from);
  block.next_offset = block.input_offset + from;
  carry_.clear();
  if (block.records.empty()) {
    error_ = std::move(error);
    return false;
  }
  pending_error_ = std::move(error);
  return true;
}

bool CsvBlockReader::next(CsvBlock& block) {
  if (pending_error_) {
    error_ = std::move(pending_error_);
    pending_error_.reset();
  }
  while (!error_) {
    block.records.clear();
    block.bytes = std::move(carry_);
    carry_ = std::string();
    block.input_offset = carry_offset_;
    std::size_t from = 0;
    std::uint64_t line = line_;
    std::size_t wanted = block.bytes.size() + block_bytes_;
    for (;;) {
      if (!fill(block.bytes, wanted)) return false;
      while (from < block.bytes.size()) {
        CsvRecordEnd end;
        RecordScan scan = find_record_end(block.bytes, from, at_end_, end);
        if (scan == RecordScan::unclosed_quote) {
          return stop_at(block, from, CsvReadError{line, "a quoted field is not closed before the end of the input"});
        }
        if (scan == RecordScan::needs_more) break;
        if (end.text_end - from > max_record_bytes_) {
          return stop_at(block, from, CsvReadError{line, "the record is longer than " + std::to_string(max_record_bytes_) + " bytes"});
        }
        if (end.text_end > from) block.records.push_back({from, end.text_end, line});
        line += end.line_ends;
        from = end.next;
      }
      if (at_end_ || from > 0) break;
      // Not one whole record yet: read on, within the record length limit.
      if (block.bytes.size() > max_record_bytes_ + 2) {
        error_ = CsvReadError{line, "the record is longer than " + std::to_string(max_record_bytes_) + " bytes"};
        return false;
      }
      wanted = block.bytes.size() + block_bytes_;
    }
    carry_.assign(block.bytes, from);
    block.bytes.resize(from);
    carry_offset_ = block.input_offset + from;
    block.next_offset = carry_offset_;
    line_ = line;
    if (!block.records.empty()) return true;
    if (at_end_ && carry_.empty()) return false;
  }
  return false;
}

std::optional<CsvFieldError> split_fields(std::string_view record, std::vector<std::string_view>& fields,
                                          std::string& scratch) {
  fields.clear();
  scratch.clear();
  scratch.reserve(record.size());
  const std::size_t size = record.size();
  std::size_t i = 0;
  for (;;) {
    if (i < size && record[i] == '"') {
      std::size_t start = scratch.size();
      ++i;
      for (;;) {
        std::size_t close = record.find('"', i);
        if (close == std::string_view::npos) return CsvFieldError{fields.size(), "a quoted field is not closed"};
        scratch.append(record, i, close - i);
        if (close + 1 < size && record[close + 1] == '"') {
          scratch += '"';
          i = close + 2;
          continue;
        }
        i = close + 1;
        break;
      }
      fields.emplace_back(scratch.data() + start, scratch.size() - start);
      if (i == size) return std::nullopt;
      if (record[i] != ',') return CsvFieldError{fields.size() - 1, "text follows the closing quote of a quoted field"};
      ++i;
      continue;
    }
    std::size_t comma = record.find(',', i);
    std::string_view field = record.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    if (field.find('"') != std::string_view::npos) {
      return CsvFieldError{fields.size(), "a quote inside a field that does not begin with one"};
    }
    fields.push_back(field);
    if (comma == std::string_view::npos) return std::nullopt;
    i = comma + 1;
  }
}

}  // namespace vesk::tool
