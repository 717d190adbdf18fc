// CSV input in blocks of whole records, so that records can be handed to
// other threads while memory stays bounded: fields separated by commas, a
// field that holds commas, quotes or line ends written in quotes with each
// quote doubled, records ended by LF or CR LF (the last may lack it).
//
//   CsvBlockReader reader(read_from_descriptor(0));
//   CsvBlock block;
//   std::vector<std::string_view> fields;
//   std::string scratch;
//   while (reader.next(block)) {
//     for (const CsvRecordPlace& place : block.records) {
//       if (auto problem = split_fields(block.text(place), fields, scratch)) ...
//     }
//   }
//   if (reader.error()) report(*reader.error());  // "line 7: a quoted field is not closed"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::tool {

// Where a record stands in its block: its text (without the line end) and
// the input line it begins on, counted from 1.
struct CsvRecordPlace {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t line = 0;
};

struct CsvBlock {
  std::string bytes;
  std::vector<CsvRecordPlace> records;
  std::uint64_t input_offset = 0;  // of bytes[0] in the whole input
  std::uint64_t next_offset = 0;   // input bytes consumed up to the end of this block

  std::string_view text(const CsvRecordPlace& place) const {
    return std::string_view(bytes).substr(place.begin, place.end - place.begin);
  }
};

struct CsvReadError {
  std::uint64_t line = 0;
  std::string message;  // plain words
};

// Fills `buffer` with up to `size` bytes: the count, 0 at the end, or -1
// with errno set.
using ReadFunction = std::function<long(char* buffer, std::size_t size)>;
ReadFunction read_from_descriptor(int descriptor);

class CsvBlockReader {
 public:
  // A block holds about `block_bytes` of input (more only when one record
  // is longer); a record longer than `max_record_bytes` is an error.
  explicit CsvBlockReader(ReadFunction read, std::size_t block_bytes = 256 * 1024,
                          std::size_t max_record_bytes = 1024 * 1024);

  // The next block of one or more whole records; false at the end of the
  // input or after an error. Empty records (blank lines) are left out.
  bool next(CsvBlock& block);

  const std::optional<CsvReadError>& error() const { return error_; }

 private:
  bool fill(std::string& bytes, std::size_t wanted);
  bool stop_at(CsvBlock& block, std::size_t from, CsvReadError error);

  ReadFunction read_;
  std::size_t block_bytes_;
  std::size_t max_record_bytes_;
  std::string carry_;          // the start of a record the last block did not hold whole
  std::uint64_t carry_offset_ = 0;
  std::uint64_t line_ = 1;     // the line the carried bytes begin on
  bool at_end_ = false;
  std::optional<CsvReadError> error_;
  std::optional<CsvReadError> pending_error_;  // after the records already given
};

// The end of the record that begins at `from`, when the bytes hold all of it
// (`at_end`: no more bytes follow, so a record without a line end is whole).
struct CsvRecordEnd {
  std::size_t text_end = 0;  // before the CR LF or LF
  std::size_t next = 0;      // after it
  std::uint64_t line_ends = 0;
};
enum class RecordScan { whole, needs_more, unclosed_quote };
RecordScan find_record_end(std::string_view bytes, std::size_t from, bool at_end, CsvRecordEnd& found);

// Splits one record into its fields. Quoted fields are unquoted into
// `scratch`, which the views then point into (it is reserved up front, so
// it never moves while the record is split). The error names the field
// (from 0) and the fault.
struct CsvFieldError {
  std::size_t field = 0;
  std::string message;
};
std::optional<CsvFieldError> split_fields(std::string_view record, std::vector<std::string_view>& fields,
                                          std::string& scratch);

}  // namespace vesk::tool
