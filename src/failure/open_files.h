// The program's file units: every open file stands in one list, so that the
// program's end and the failure path can close each of them, writing out
// whatever output is still pending. Every operation here that fails ends the
// run through report_failure, except a read: its caller knows the record at
// which the read stood and reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint16_t kCoefficientUnit = 10;
inline constexpr std::uint16_t kReportUnit = 11;
inline constexpr std::size_t kUnitBufferSize = 64 * 1024;

struct OpenFile {
  std::uint16_t unit = 0;
  std::string name;
  std::uint32_t record = 0;    // record (line) at which the last operation stood
  std::uint32_t position = 0;  // characters of that record read at a value fault

  // Owned by the unit operations below.
  int descriptor = -1;
  char* buffer = nullptr;
  std::size_t pending = 0;       // output bytes waiting in the buffer
  std::uint64_t write_offset = 0;
};

// Opens (creating it empty when missing) and locks the named file.
void open_unit(OpenFile& file, std::uint16_t unit, std::string_view name);

// Discards whatever the file held before this run.
void cut_unit(OpenFile& file);

struct ReadChunk {
  const char* data = nullptr;
  std::size_t size = 0;  // 0 at the end of the file
  int error = 0;         // the host's error of a failed read
};

// Reads the next piece of the file into the unit's buffer.
ReadChunk read_unit(OpenFile& file);

// Appends one record and its CR LF to the file's pending output.
void write_record(OpenFile& file, std::string_view record);

// Writes out pending output, closes and keeps the file.
void close_unit(OpenFile& file);

// The program's end: closes every unit still open; a failed close ends the
// run through report_failure.
void close_open_units();

// The failure path's close: every unit, pending output first, each
// failure passed over.
void close_every_unit();

// The console unit ("STDOUT"). A console line carries its line break ahead
// of its text; closing the console ends the last line if anything was
// written during the run.
void write_console_line(std::string_view text);
void close_console();
