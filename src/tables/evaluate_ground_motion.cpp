#include "tables/evaluate_ground_motion.h"

#include <array>
#include <cstring>
#include <optional>

#include "core/coefficient_reader.h"
#include "core/ground_motion.h"
#include "failure/report_failure.h"
#include "io/units.h"

namespace vesk::tables {

namespace {

// The unit's reads as the reader asks for them, the first one already made.
class UnitByteSource final : public vesk::ByteSource {
 public:
  UnitByteSource(io::OpenFile& file, const vesk::ByteChunk& first) : file_(file), first_(first) {}

  vesk::ByteChunk next_chunk() override { return ++chunks_taken_ == 1 ? first_ : io::read_unit(file_); }

  int chunks_taken() const { return chunks_taken_; }

 private:
  io::OpenFile& file_;
  vesk::ByteChunk first_;
  int chunks_taken_ = 0;
};

// The table of the last read, and the bytes of that read's first chunk
// when they held everything the reader looked at.
//
// The reader's outcome and the reads it asks for depend on nothing but the
// bytes it is given, chunk by chunk. A read of the file always begins with
// one chunk; when that chunk is, size and bytes, the one held here, a full
// read would take the same path through the same bytes: ask for no second
// chunk and give the table held here. So taking that table makes the same
// file operations in the same order (open, buffer, one read, close) and
// gives the same table. A read that needed a second chunk (data past the
// buffer's size, or a last line without its line end, which asks for the
// end of the file) holds no bytes, and a failed read ends the run, so every
// fault, with its error number, record and position, comes from a full
// read. The bytes are the program's own storage, not a unit buffer, so
// holding them adds no buffer allocation that could be failed.
class LastRead {
 public:
  bool gave(const vesk::ByteChunk& first) const {
    return held_ && first.error == 0 && first.size == size_ && std::memcmp(first.data, bytes_.data(), size_) == 0;
  }

  std::optional<vesk::ReaderFault> read_in_full(io::OpenFile& file, const vesk::ByteChunk& first) {
    held_ = false;
    UnitByteSource source(file, first);
    if (std::optional<vesk::ReaderFault> fault = vesk::read_coefficient_table(source, table_)) return fault;
    if (source.chunks_taken() == 1) {
      std::memcpy(bytes_.data(), first.data, first.size);
      size_ = first.size;
      held_ = true;
    }
    return std::nullopt;
  }

  const vesk::CoefficientTable& table() const { return table_; }

 private:
  vesk::CoefficientTable table_;
  bool held_ = false;
  std::size_t size_ = 0;
  std::array<char, io::kUnitBufferSize> bytes_;
};

LastRead last_read;

void write_unsupported_period_notice() {
  for (std::string_view line : {"", "ERROR: Selected period is not supported", ""}) {
    failure::end_on_failure(io::write_console_line(line), io::console());
  }
}

}  // namespace

void evaluate_ground_motion(const float& Mw, const float& Rrup, const float& Rjb, const float& Frv, const float& Fnm,
                            const float& Ztor, const float& Dip, const float& Vs30, const float& Z25, const float& T,
                            float& Y, float& Sigma, float& Tau, float& SigArb, float& SigT) {
  io::OpenFile file;
  failure::end_on_failure(io::open_unit(file, io::kCoefficientUnit, kCoefficientFileName), file);

  const vesk::ByteChunk first = io::read_unit(file);
  if (!last_read.gave(first)) {
    if (std::optional<vesk::ReaderFault> fault = last_read.read_in_full(file, first)) {
      file.place = fault->place;
      failure::report_failure(fault->code, &file);
    }
  }
  const vesk::CoefficientTable& table = last_read.table();

  if (std::optional<std::size_t> row = vesk::find_period_row(table, T)) {
    vesk::Scenario scenario{Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25, T};
    vesk::ModelOutcome outcome = vesk::evaluate_model(table.row(*row), table.row(vesk::kRockRow), scenario);
    if (outcome.negative_square_root) failure::report_failure(vesk::FailureCode::negative_square_root, nullptr);
    Y = outcome.result.Y;
    Tau = outcome.result.Tau;
    Sigma = outcome.result.Sigma;
    SigT = outcome.result.SigT;
    SigArb = outcome.result.SigArb;
  } else {
    write_unsupported_period_notice();
  }

  failure::end_on_failure(io::close_unit(file), file);
}

}  // namespace vesk::tables
