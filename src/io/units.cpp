/*
 * Keeps the open files in a fixed table and buffers their output. A unit is opened, then read or
 * written, then closed; records gather in its buffer until it is full or the unit closes, and
 * flush_unit then writes them at write_offset. Listed pointers are borrowed, so an OpenFile must
 * stay alive and in place until it is closed. The console has no slot and no buffer: its lines go
 * straight out, and console_written remembers whether a closing line break is due.
 */
#include "io/units.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "io/console.h"
#include "io/file.h"

namespace vesk::io {

using vesk::FailureCode;

namespace {

// One place for each unit the program has, so that no open file can go
// unlisted; opening one more than that is refused before anything opens.
constexpr std::uint16_t kUnits[] = {kCoefficientUnit, kReportUnit};
std::array<OpenFile*, std::size(kUnits)> open_units{};
bool console_written = false;

std::string_view trim_blanks(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

FailureCode open_failure(int error) {
  switch (error) {
    case EWOULDBLOCK: return FailureCode::file_held;
    case EMFILE:
    case ENFILE: return FailureCode::no_file_handles;
    default: return FailureCode::open_refused;
  }
}

// Slot, buffer and descriptor are cleared together, so later closing passes skip the unit; a
// caller that still has to close the descriptor must copy it beforehand.
void forget_unit(OpenFile& file) {
  for (OpenFile*& slot : open_units) {
    if (slot == &file) slot = nullptr;
  }
  release_buffer(file.buffer);
  file.buffer = nullptr;
  file.descriptor = -1;
  file.pending = 0;
}

// Writes out pending output; gives the failure, if any, without reporting.
bool flush_unit(OpenFile& file, FailureCode& failure) {
  if (file.pending == 0) return true;
  std::size_t size = file.pending;
  file.pending = 0;  // a failed write is not tried a second time
  // Reading moves the same file position, so each flush first seeks to the unit's own write
  // offset.
  if (seek_to(file.descriptor, file.write_offset) != 0) {
    failure = FailureCode::seek_failed;
    return false;
  }
  TransferResult put = write_all(file.descriptor, file.buffer, size);
  file.write_offset += put.bytes;
  if (put.error != 0 || put.bytes != size) {
    failure = FailureCode::write_failed;
    return false;
  }
  return true;
}

}  // namespace

Outcome open_unit(OpenFile& file, std::uint16_t unit, std::string_view name) {
  file.unit = unit;
  file.name = std::string(trim_blanks(name));
  file.place = {};
  file.pending = 0;
  file.write_offset = 0;
  OpenFile** free_slot = nullptr;
  for (OpenFile*& slot : open_units) {
    if (slot == nullptr) {
      free_slot = &slot;
      break;
    }
  }
  if (free_slot == nullptr) return FailureCode::no_file_handles;

  OpenResult opened = open_exclusive(file.name, true);
  if (opened.error == EROFS) opened = open_exclusive(file.name, false);
  if (opened.error != 0) return open_failure(opened.error);

  file.descriptor = opened.descriptor;
  file.buffer = allocate_buffer(kUnitBufferSize);
  if (file.buffer == nullptr) {
    // The unit is not listed yet, so no closing pass would find this descriptor; it has to be
    // closed here.
    close_file(file.descriptor);
    file.descriptor = -1;
    return FailureCode::no_buffer_memory;
  }
  *free_slot = &file;
  return std::nullopt;
}

Outcome cut_unit(OpenFile& file) {
  if (cut_at(file.descriptor, 0) != 0) return FailureCode::cut_failed;
  return std::nullopt;
}

// Fills the same buffer that pending output uses, so a unit must have none pending when it is
// read.
vesk::ByteChunk read_unit(OpenFile& file) {
  TransferResult got = read_some(file.descriptor, file.buffer, kUnitBufferSize);
  return {file.buffer, got.bytes, got.error};
}

Outcome write_record(OpenFile& file, std::string_view record) {
  // Counted before any write, so a failure report names the record that was being added.
  ++file.place.record;
  static constexpr std::string_view kLineEnd = "\r\n";
  for (std::string_view piece : {record, kLineEnd}) {
    while (!piece.empty()) {
      // A full buffer is flushed only when more bytes follow. With 65535 bytes pending, an empty
      // record puts CR in the last place, flushes 65536 bytes and leaves LF as the one pending
      // byte.
      if (file.pending == kUnitBufferSize) {
        FailureCode failure{};
        if (!flush_unit(file, failure)) return failure;
      }
      std::size_t room = kUnitBufferSize - file.pending;
      std::size_t take = piece.size() < room ? piece.size() : room;
      std::memcpy(file.buffer + file.pending, piece.data(), take);
      file.pending += take;
      piece.remove_prefix(take);
    }
  }
  return std::nullopt;
}

Outcome close_unit(OpenFile& file) {
  FailureCode failure{};
  // After a failed flush the unit stays listed and open with its pending count already 0, so
  // close_every_unit can still close it.
  if (!flush_unit(file, failure)) return failure;
  int descriptor = file.descriptor;
  forget_unit(file);
  if (close_file(descriptor) != 0) return FailureCode::close_failed;
  return std::nullopt;
}

std::optional<UnitFailure> close_open_units() {
  for (OpenFile* file : open_units) {
    if (file == nullptr) continue;
    if (Outcome failure = close_unit(*file)) return UnitFailure{*failure, file};
  }
  return std::nullopt;
}

void close_every_unit() {
  for (OpenFile* file : open_units) {
    if (file == nullptr) continue;
    FailureCode ignored{};
    flush_unit(*file, ignored);
    int descriptor = file->descriptor;
    forget_unit(*file);
    close_file(descriptor);
  }
}

namespace {

OpenFile& console_entry() {
  static OpenFile entry = [] {
    OpenFile console;
    console.unit = kConsoleUnit;
    console.name = std::string(kConsoleName);
    return console;
  }();
  return entry;
}

}  // namespace

Outcome write_console_line(std::string_view text) {
  ++console_entry().place.record;
  std::string line = "\r\n";
  line += text;
  std::size_t taken = write_console_text(line);
  // A partly written line counts too, since it also leaves a line to be ended.
  if (taken > 0) console_written = true;
  if (taken != line.size()) return FailureCode::write_failed;
  return std::nullopt;
}

const OpenFile& console() { return console_entry(); }

void close_console() {
  if (console_written) write_standard_output("\r\n");
  console_written = false;
}

}  // namespace vesk::io
