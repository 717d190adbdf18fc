/*
 * Reads bytes and cuts them into blocks that end where a record ends, then finds the records in a
 * block and the fields in a record. CsvBlockReader::next only counts quotes and line feeds to
 * choose the cut, and carries the unfinished rest into the next block. find_records and
 * split_fields keep no state between calls, so threads with their own blocks and buffers can run
 * them side by side. Both sides count line feeds inside quotes too, which keeps the line numbers
 * in messages in step.
 */
#include "tool/csv_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool/stop_signals.h"

namespace vesk::tool {

ReadFunction read_from_descriptor(int descriptor) {
  return [descriptor](char* buffer, std::size_t size) -> long {
    for (;;) {
      ssize_t got = ::read(descriptor, buffer, size);
      // An interrupted read is repeated unless a stop signal came; then the EINTR goes to the
      // caller, where fill takes it as the end of input.
      if (got >= 0 || errno != EINTR || stop_signal() != 0) return static_cast<long>(got);
    }
  };
}

// Looks for the first line feed outside quotes, jumping from quote to quote. For "a, LF, b", then
// ,c CR LF, the bytes 0 to 8, text_end is 7, next is 9 and line_ends is 2: one inside the quotes
// and one that ends the record.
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
      // The bound keeps a carriage return that belongs to an earlier record out of this one.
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
      // A quote in the last byte may close the field or be the first half of a doubled one; only
      // the next byte tells.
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

// Grows bytes to wanted, or to less at the end of the input or on a stop. A read may give fewer
// bytes than asked, hence the loop, and each way out trims the buffer to what was really read.
// False means that error_ is set.
bool CsvBlockReader::fill(std::string& bytes, std::size_t wanted) {
  while (!at_end_ && bytes.size() < wanted) {
    std::size_t have = bytes.size();
    bytes.resize(wanted);
    long got = read_(bytes.data() + have, wanted - have);
    if (got < 0 && errno == EINTR) {
      // Stopped: the whole records read so far are the input.
      bytes.resize(have);
      interrupted_ = true;
      return true;
    }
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

namespace {

// memchr runs through long stretches without the byte far faster than a
// byte-by-byte count.
std::size_t count_byte(const char* begin, const char* end, char byte) {
  std::size_t count = 0;
  while (begin < end) {
    const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
    if (found == nullptr) break;
    ++count;
    begin = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Just after the last line feed that lies outside quotes, or 0. The bytes
// start at a record's start, so every quote before a line feed toggles
// whether it is quoted, as find_record_end takes them.
std::size_t after_last_record(std::string_view bytes) {
  std::size_t quotes_left = count_byte(bytes.data(), bytes.data() + bytes.size(), '"');
  std::size_t end = bytes.size();
  while (end > 0) {
    const void* found = ::memrchr(bytes.data(), '\n', end);
    if (found == nullptr) return 0;
    std::size_t line_feed = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    // quotes_left becomes the number of quotes before this line feed; an even number means it lies
    // outside quotes. In a LF "b LF c the last line feed has one quote before it and is passed
    // over; the first has none, so the cut is at 2.
    quotes_left -= count_byte(bytes.data() + line_feed, bytes.data() + end, '"');
    if (quotes_left % 2 == 0) return line_feed + 1;
    end = line_feed;
  }
  return 0;
}

}  // namespace

bool CsvBlockReader::next(CsvBlock& block) {
  if (error_ || interrupted_) return false;
  block.bytes.assign(carry_);
  carry_.clear();
  block.first_line = line_;
  // The carried bytes come on top of the block size, so each call asks for new input even when
  // much was carried over.
  std::size_t wanted = block.bytes.size() + block_bytes_;
  std::size_t cut = 0;
  for (;;) {
    if (!fill(block.bytes, wanted)) return false;
    // At the end everything left is handed out, even a last record without a line end or with an
    // open quote, which find_records then judges.
    cut = at_end_ ? block.bytes.size() : after_last_record(block.bytes);
    if (cut > 0 || at_end_ || interrupted_) break;
    // Not one whole record yet: read on, within the record length limit.
    if (block.bytes.size() > max_record_bytes_ + 2) {
      error_ = CsvReadError{line_, "the record is longer than " + std::to_string(max_record_bytes_) + " bytes"};
      return false;
    }
    wanted = block.bytes.size() + block_bytes_;
  }
  // The rest must be saved before the resize below cuts it off. After that line_ and offset_ move
  // on to the first carried byte.
  carry_.assign(block.bytes, cut);
  block.bytes.resize(cut);
  line_ += count_byte(block.bytes.data(), block.bytes.data() + block.bytes.size(), '\n');
  offset_ += cut;
  block.next_offset = offset_;
  // Once the input is used up, nothing is carried and nothing is read, so the block is empty and
  // this gives false.
  return !block.bytes.empty();
}

std::optional<CsvReadError> find_records(const CsvBlock& block, std::vector<CsvRecordPlace>& records,
                                         std::size_t max_record_bytes) {
  records.clear();
  const std::string_view bytes = block.bytes;
  std::uint64_t line = block.first_line;
  std::size_t from = 0;
  while (from < bytes.size()) {
    CsvRecordEnd end;
    // Passing true is right for every block: next cuts after a line end, save at the end of the
    // input, where the last record may lack one.
    if (find_record_end(bytes, from, true, end) != RecordScan::whole) {
      return CsvReadError{line, "a quoted field is not closed before the end of the input"};
    }
    if (end.text_end - from > max_record_bytes) {
      return CsvReadError{line, "the record is longer than " + std::to_string(max_record_bytes) + " bytes"};
    }
    // A blank line gives no record, but its line end is still counted below.
    if (end.text_end > from) records.push_back({from, end.text_end, line});
    line += end.line_ends;
    from = end.next;
  }
  return std::nullopt;
}

// The views point into record or into scratch, so both must stay alive and unchanged while the
// fields are used. An empty record gives one empty field.
std::optional<CsvFieldError> split_fields(std::string_view record, std::vector<std::string_view>& fields,
                                          std::string& scratch, char delimiter) {
  fields.clear();
  const std::size_t size = record.size();
  if (std::memchr(record.data(), '"', size) == nullptr) {
    // No quotes: every delimiter ends a field.
    const char* data = record.data();
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == delimiter) {
        fields.emplace_back(data + start, i - start);
        start = i + 1;
      }
    }
    fields.emplace_back(data + start, size - start);
    return std::nullopt;
  }
  scratch.clear();
  // Unquoting never lengthens the text, so the record's size is enough. If scratch had to grow,
  // the views already taken would dangle.
  scratch.reserve(record.size());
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
      // Ends only when nothing follows the quote. After a trailing delimiter the loop runs once
      // more with i at the end and adds the empty last field.
      if (i == size) return std::nullopt;
      if (record[i] != delimiter)
        return CsvFieldError{fields.size() - 1, "text follows the closing quote of a quoted field"};
      ++i;
      continue;
    }
    std::size_t comma = record.find(delimiter, i);
    std::string_view field = record.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    if (field.find('"') != std::string_view::npos) {
      return CsvFieldError{fields.size(), "a quote inside a field that does not begin with one"};
    }
    fields.push_back(field);
    if (comma == std::string_view::npos) return std::nullopt;
    i = comma + 1;
  }
}

std::optional<std::string> split_record(std::string_view record, const std::vector<std::string>& names,
                                        std::vector<std::string_view>& fields, std::string& scratch) {
  if (std::optional<CsvFieldError> problem = split_fields(record, fields, scratch)) {
    // A fault may lie beyond the named columns; then the field's number counted from 1 stands in:
    // field 4 under four names is "column 5".
    return ", column " + (problem->field < names.size() ? names[problem->field] : std::to_string(problem->field + 1)) +
           ": " + problem->message;
  }
  if (fields.size() != names.size()) {
    return ": " + std::to_string(fields.size()) + " fields where the header has " + std::to_string(names.size());
  }
  return std::nullopt;
}

}  // namespace vesk::tool
