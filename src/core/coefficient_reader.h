// Reads the coefficient file: five header lines skipped unread, then 24
// rows of 24 free-form numbers. The bytes arrive in chunks, so memory does
// not grow with the length of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/failure_codes.h"
#include "vesk/coefficients.h"

namespace vesk {

// One read of a file: the bytes it gave, or the host's error.
struct ByteChunk {
  const char* data = nullptr;
  std::size_t size = 0;  // 0 at the end of the file
  int error = 0;         // nonzero: the read failed
};

class ByteSource {
 public:
  virtual ByteChunk next_chunk() = 0;

 protected:
  ~ByteSource() = default;
};

// Where a file operation stood: the record (line) number and, for a
// malformed value, the characters of that line read so far.
struct FilePlace {
  std::uint32_t record = 0;
  std::uint32_t position = 0;
};

struct ReaderFault {
  FailureCode code;
  FilePlace place;
};

// Fills every column of the table; a null column reads as 0.
std::optional<ReaderFault> read_coefficient_table(ByteSource& source, CoefficientTable& table);

// The library's error value for a fault, with the shipped message text.
CoefficientFileError file_error(const ReaderFault& fault, std::string file);

// The library's error value for a failure of the host (error 137 for an
// open, 124 for a read, 80 for memory): the shipped text, then the host's
// own words for its error number, e.g. "(No such file or directory)".
CoefficientFileError host_file_error(int error_number, int host_error, std::uint32_t record, std::string file);

// The library's error value for a source that gave more than
// kCoefficientByteLimit bytes without a whole table; error number 0, since
// the table program reads on for ever.
CoefficientFileError past_limit_error(std::uint32_t record, std::string file);

// The whole table from `source`, or the library's error value naming `file`
// (empty for bytes from memory); a failed read carries the host's words.
// It reads at most kCoefficientByteLimit bytes.
Expected<CoefficientTable, CoefficientFileError> read_coefficient_source(ByteSource& source, std::string file);

}  // namespace vesk
