// CSV input in blocks of whole records, so that records can be handed to
// other threads while memory stays bounded: fields separated by commas, a
// field that holds commas, quotes or line ends written in quotes with each
// quote doubled, records ended by LF or CR LF (the last may lack it).
//
//   CsvBlockReader reader(read_from_descriptor(0));
//   CsvBlock block;
//   std::vector<CsvRecordPlace> records;
//   std::vector<std::string_view> fields;
//   std::string scratch;
//   while (reader.next(block)) {
//     std::optional<CsvReadError> fault = find_records(block, records);
//     for (const CsvRecordPlace& place : records) {
//       if (auto problem = split_fields(block.text(place), fields, scratch)) ...
//     }
//     if (fault) report(*fault);  // "line 7: a quoted field is not closed before the end of the input"
//   }
//   if (reader.error()) report(*reader.error());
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

// Whole records of the input: the reading thread only cuts the input after
// a line end outside quotes; the records are found by whoever takes the
// block (find_records), so that this work is spread over threads too.
struct CsvBlock {
  std::string bytes;
  std::uint64_t first_line = 1;   // the line bytes[0] is on
  std::uint64_t next_offset = 0;  // input bytes consumed up to the end of this block

  std::string_view text(const CsvRecordPlace& place) const {
    return std::string_view(bytes).substr(place.begin, place.end - place.begin);
  }
};

struct CsvReadError {
  std::uint64_t line = 0;
  std::string message;  // plain words
};

// Fills `buffer` with up to `size` bytes: the count, 0 at the end, or -1
// with errno set. A read that waits for input and is interrupted by a stop
// signal (tool/stop_signals.h) fails with EINTR, which the block reader
// takes as the end of its input after the last whole record; other
// interruptions are read again.
using ReadFunction = std::function<long(char* buffer, std::size_t size)>;
ReadFunction read_from_descriptor(int descriptor);

inline constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

class CsvBlockReader {
 public:
  // A block holds about `block_bytes` of input (more only when one record
  // is longer); a record longer than `max_record_bytes` is an error.
  explicit CsvBlockReader(ReadFunction read, std::size_t block_bytes = 128 * 1024,
                          std::size_t max_record_bytes = kMaxRecordBytes);

  // The next block (its byte buffer is reused); false at the end of the
  // input or after an error: a failed read, or a record that does not end
  // within the length limit. A read that fails with EINTR ends the input
  // without an error: the block holds the whole records read before it.
  bool next(CsvBlock& block);

  const std::optional<CsvReadError>& error() const { return error_; }

 private:
  bool fill(std::string& bytes, std::size_t wanted);

  ReadFunction read_;
  std::size_t block_bytes_;
  std::size_t max_record_bytes_;
  std::string carry_;         // the start of a record the last block did not hold whole
  std::uint64_t offset_ = 0;  // of carry_[0] in the input
  std::uint64_t line_ = 1;    // the line carry_[0] is on
  bool at_end_ = false;
  bool interrupted_ = false;  // a read failed with EINTR: no more blocks, no error
  std::optional<CsvReadError> error_;
};

// The records of a block, in order, leaving out empty ones (blank lines),
// up to the first fault (an unclosed quote at the end of the input, a record
// longer than the limit), which is returned after the records before it.
std::optional<CsvReadError> find_records(const CsvBlock& block, std::vector<CsvRecordPlace>& records,
                                         std::size_t max_record_bytes = kMaxRecordBytes);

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
// it never moves while the record is split). Fields are separated by
// `delimiter`: a comma, or a semicolon or tab as spreadsheets write them
// in some countries. The error names the field (from 0) and the fault.
struct CsvFieldError {
  std::size_t field = 0;
  std::string message;
};
std::optional<CsvFieldError> split_fields(std::string_view record, std::vector<std::string_view>& fields,
                                          std::string& scratch, char delimiter = ',');

// split_fields for a record under a header of `names`: the fault, in words
// that follow "<file>, line <n>", is ", column lat: <fault>" or ": 3 fields
// where the header has 4".
std::optional<std::string> split_record(std::string_view record, const std::vector<std::string>& names,
                                        std::vector<std::string_view>& fields, std::string& scratch);

}  // namespace vesk::tool
