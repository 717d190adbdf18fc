// Feeds arbitrary bytes to the coefficient reader as a coefficient file,
// in chunks of varying sizes, and checks what the program relies on: the
// same table or fault whatever the chunking, a fault the reader may give
// with a sensible record and position, and 70-character data records from
// every scenario of the grid when the read succeeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "core/internal.h"
#include "vesk/grid.h"
#include "vesk/report.h"

using namespace vesk;

namespace {

void check(bool property) {
  if (!property) __builtin_trap();
}

// Chunk sizes from a small generator seeded by the input, mostly short so
// that numbers and line ends straddle chunk boundaries.
class FuzzSource final : public ByteSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size, std::uint64_t seed, bool whole)
      : data_(data), size_(size), state_(seed | 1), whole_(whole) {}

  ByteChunk next_chunk() override {
    std::size_t left = size_ - offset_;
    std::size_t take = left;
    if (!whole_) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      std::size_t pick = (state_ >> 8) % 16 == 0 ? 4096 : 1 + (state_ >> 16) % 7;
      if (pick < take) take = pick;
    }
    // The reader may keep no pointer into a chunk once it asks for the
    // next: each chunk is a fresh copy, freed at the next call.
    delete[] copy_;
    copy_ = nullptr;
    if (take == 0) return {nullptr, 0, 0};
    copy_ = new char[take];
    std::memcpy(copy_, data_ + offset_, take);
    offset_ += take;
    return {copy_, take, 0};
  }

  ~FuzzSource() { delete[] copy_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  std::uint64_t state_;
  bool whole_;
  char* copy_ = nullptr;
};

std::uint64_t seed_of(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

bool is_reader_fault(FailureCode code) {
  return code == FailureCode::end_of_file || code == FailureCode::bad_separator || code == FailureCode::not_a_number ||
         code == FailureCode::zero_repeat_count;
}

void check_fault(const ReaderFault& fault, const std::uint8_t* data, std::size_t size) {
  check(is_reader_fault(fault.code));
  std::size_t line_ends = 0;
  for (std::size_t i = 0; i < size; ++i) line_ends += data[i] == '\r';
  // Two above the line count at most (a header read that meets the end).
  check(fault.place.record >= 1 && fault.place.record <= line_ends + 3);
  if (has_bit(fault.code, kValueFaultBit)) {
    check(fault.place.position >= 1 && fault.place.position <= size + 1);
  } else {
    check(fault.place.position == 0);
  }
}

void evaluate_grid(const CoefficientTable& table) {
  constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
  bool ended = false;  // a square root of a negative number ends the run
  sweep_grid([](const Scenario&, std::string_view) {},
             [&](const Scenario& s) {
               if (ended) return;
               ModelResult result{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
               if (std::optional<std::size_t> row = find_period_row(table, s.T)) {
                 check(*row >= 1 && *row <= kRowCount && table.row(*row).T == s.T);
                 ModelOutcome outcome = evaluate_model(table.row(*row), table.row(kRockRow), s);
                 ended = outcome.negative_square_root;
                 result = outcome.result;
               }
               check(data_record(s.Rrup, s.Rjb, result).size() == 70);
             });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t seed = seed_of(data, size);
  CoefficientTable table;
  FuzzSource chunked(data, size, seed, false);
  std::optional<ReaderFault> fault = read_coefficient_table(chunked, table);

  CoefficientTable whole_table;
  FuzzSource whole(data, size, seed, true);
  std::optional<ReaderFault> whole_fault = read_coefficient_table(whole, whole_table);

  check(fault.has_value() == whole_fault.has_value());
  if (fault) {
    check(fault->code == whole_fault->code && fault->place.record == whole_fault->place.record &&
          fault->place.position == whole_fault->place.position);
    check_fault(*fault, data, size);
    return 0;
  }
  check(std::memcmp(&table, &whole_table, sizeof table) == 0);
  evaluate_grid(table);
  return 0;
}
