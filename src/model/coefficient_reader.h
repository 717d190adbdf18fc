// Reads the coefficient file: five header lines skipped unread, then 24
// rows of 24 free-form numbers. The bytes arrive in chunks, so memory does
// not grow with the length of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "failure/failure_codes.h"
#include "model/coefficient_table.h"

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

// Where the reader stood when it met a fault: the record (line) number and,
// for a malformed value, the characters of that line read so far.
struct ReaderFault {
  FailureCode code;
  std::uint32_t record;
  std::uint32_t position;
};

// Fills every column of the table; a null column reads as 0.
std::optional<ReaderFault> read_coefficient_table(ByteSource& source, CoefficientTable& table);
