// Feeds arbitrary bytes to the scenario CSV reader, in reads and blocks of
// sizes drawn from the input, and checks what `vesk scenarios` relies on:
// the same records, line numbers and fault whatever the sizes; fields that
// written back as CSV split to the same fields; numbers that read back to
// the same bits after they are written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "tool/output.h"

using namespace vesk::tool;

namespace {

void check(bool property) {
  if (!property) __builtin_trap();
}

struct Reading {
  std::vector<std::string> texts;
  std::vector<std::uint64_t> lines;
  bool failed = false;
  std::uint64_t error_line = 0;
  std::string error;
};

Reading read_all(const std::uint8_t* data, std::size_t size, std::uint64_t seed, std::size_t block) {
  std::size_t offset = 0;
  std::uint64_t state = seed | 1;
  CsvBlockReader reader(
      [&](char* buffer, std::size_t room) -> long {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::size_t take = std::min({room, 1 + static_cast<std::size_t>(state >> 16) % 9, size - offset});
        std::memcpy(buffer, data + offset, take);
        offset += take;
        return static_cast<long>(take);
      },
      block, 4096);
  Reading reading;
  CsvBlock b;
  std::vector<CsvRecordPlace> records;
  std::optional<CsvReadError> fault;
  std::uint64_t last_line = 0;
  while (!fault && reader.next(b)) {
    check(!b.bytes.empty());
    fault = find_records(b, records, 4096);
    for (const CsvRecordPlace& place : records) {
      check(place.begin < place.end && place.end <= b.bytes.size());
      check(place.line > last_line);
      last_line = place.line;
      reading.texts.emplace_back(b.text(place));
      reading.lines.push_back(place.line);
    }
  }
  if (!fault) fault = reader.error();
  if (fault) {
    reading.failed = true;
    reading.error_line = fault->line;
    reading.error = fault->message;
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t seed = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
  Reading small = read_all(data, size, seed, 1 + seed % 13);
  Reading large = read_all(data, size, seed >> 7, 1 << 16);
  check(small.texts == large.texts && small.lines == large.lines);
  check(small.failed == large.failed && small.error_line == large.error_line && small.error == large.error);

  std::vector<std::string_view> fields;
  std::vector<std::string_view> again;
  std::string scratch;
  std::string scratch_again;
  for (const std::string& text : small.texts) {
    if (split_fields(text, fields, scratch)) continue;
    std::string written;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) written += ',';
      append_csv_text(written, fields[i]);
      vesk::Expected<float, std::string> value = parse_real(fields[i]);
      if (value) {
        check(std::isfinite(*value));
        vesk::Expected<float, std::string> back = parse_real(real_text(*value));
        check(back && std::memcmp(&*back, &*value, sizeof(float)) == 0);
      }
    }
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty record writes back as nothing
    check(!split_fields(written, again, scratch_again));
    check(again.size() == fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) check(again[i] == fields[i]);
  }
  return 0;
}
