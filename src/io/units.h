// The program's file units: every open file stands in one list, so that the
// program's end and the failure path can close each of them, writing out
// whatever output is still pending. An operation that fails gives its
// failure code and leaves deciding what follows to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/coefficient_reader.h"
#include "core/failure_codes.h"

namespace vesk::io {

inline constexpr std::uint16_t kCoefficientUnit = 10;
inline constexpr std::uint16_t kReportUnit = 11;
// The console's unit, which no file has; a report shows it as "*".
inline constexpr std::uint16_t kConsoleUnit = 0xFFFF;
inline constexpr std::string_view kConsoleName = "STDOUT";
inline constexpr std::size_t kUnitBufferSize = 64 * 1024;

struct OpenFile {
  std::uint16_t unit = 0;
  std::string name;
  vesk::FilePlace place;  // record at which the last operation stood; position of a value fault

  // Owned by the unit operations below.
  int descriptor = -1;
  char* buffer = nullptr;
  std::size_t pending = 0;  // output bytes waiting in the buffer
  std::uint64_t write_offset = 0;
};

// A failed operation's code; none when it succeeded.
using Outcome = std::optional<vesk::FailureCode>;

// Opens (creating it empty when missing) and locks the named file. When
// the failure is no_buffer_memory the file is not named in the report.
// The open-file list has a place for each of the program's units; an open
// beyond that is refused with no_file_handles before anything is opened.
[[nodiscard]] Outcome open_unit(OpenFile& file, std::uint16_t unit, std::string_view name);

// Discards whatever the file held before this run.
[[nodiscard]] Outcome cut_unit(OpenFile& file);

// Reads the next piece of the file into the unit's buffer.
vesk::ByteChunk read_unit(OpenFile& file);

// Appends one record and its CR LF to the file's pending output.
[[nodiscard]] Outcome write_record(OpenFile& file, std::string_view record);

// Writes out pending output, closes and keeps the file.
[[nodiscard]] Outcome close_unit(OpenFile& file);

// The program's end: closes every unit still open, up to the first that
// fails; gives that unit with its failure.
struct UnitFailure {
  vesk::FailureCode code;
  OpenFile* file;
};
[[nodiscard]] std::optional<UnitFailure> close_open_units();

// The failure path's close: every unit, pending output first, each
// failure passed over.
void close_every_unit();

// The console unit ("STDOUT"). A console line carries its line break ahead
// of its text and counts one record of the console; a line the console
// does not take whole is a write failure, which the caller reports with
// console(). Closing the console ends the last line if anything was
// written during the run (unchecked: it comes at the end or before a
// report). For example
//   end_on_failure(io::write_console_line("ERROR: ..."), io::console());
[[nodiscard]] Outcome write_console_line(std::string_view text);
const OpenFile& console();
void close_console();

}  // namespace vesk::io
