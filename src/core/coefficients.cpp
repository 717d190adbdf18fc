/*
 * Reads the bytes of a coefficient file into a table or into one worded error, and tells from a
 * row's T what the row holds and in which unit. read_coefficients wraps bytes in memory as a
 * source, and read_coefficient_source puts BoundedRead between any source and the reader. When the
 * reader fails, the wrapper is asked first why the bytes ended, since the reader's fault alone
 * cannot tell a host error from the byte limit.
 */
#include "vesk/coefficients.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "core/coefficient_reader.h"
#include "core/message_catalog.h"

namespace vesk {

// The codes -1 and -2 are exact in a float, so plain equality is enough. Anything else below zero,
// such as -0.5, and NaN, which fails every comparison, end as unknown.
RowKind row_kind(float T) {
  if (T > 0.0f) return RowKind::spectral;
  if (T == 0.0f) return RowKind::pga;
  if (T == -1.0f) return RowKind::pgv;
  if (T == -2.0f) return RowKind::pgd;
  return RowKind::unknown;
}

std::string_view row_kind_name(RowKind kind) {
  switch (kind) {
    case RowKind::spectral: return "spectral";
    case RowKind::pga: return "PGA";
    case RowKind::pgv: return "PGV";
    case RowKind::pgd: return "PGD";
    case RowKind::unknown: break;
  }
  return "unknown";
}

std::string_view row_kind_unit(RowKind kind) {
  switch (kind) {
    case RowKind::spectral:
    case RowKind::pga: return "g";
    case RowKind::pgv: return "cm/s";
    case RowKind::pgd: return "cm";
    case RowKind::unknown: break;
  }
  return "";
}

std::array<float, kRowCount> CoefficientTable::periods() const {
  std::array<float, kRowCount> periods{};
  for (std::size_t i = 0; i < kRowCount; ++i) periods[i] = rows[i].T;
  return periods;
}

// Gives a row number counted from 1, not an index into periods(), which counts from 0. T must
// match to the last bit; the first match wins and NaN finds nothing.
std::optional<std::size_t> find_period_row(const CoefficientTable& table, float T) {
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    if (table.row(number).T == T) return number;
  }
  return std::nullopt;
}

std::string describe(const CoefficientFileError& error) {
  std::string text = error.file;
  if (!text.empty()) text += ", ";
  text += "line " + std::to_string(error.record);
  if (error.position != 0) text += ", position " + std::to_string(error.position);
  text += ": ";
  text += error.message;
  return text;
}

CoefficientFileError file_error(const ReaderFault& fault, std::string file) {
  const int number = error_number(fault.code);
  return {number, fault.place.record, fault.place.position, std::string(builtin_message(number)), std::move(file)};
}

CoefficientFileError host_file_error(int error_number, int host_error, std::uint32_t record, std::string file) {
  std::string message(builtin_message(error_number));
  message += " (" + std::generic_category().message(host_error) + ")";
  return {error_number, record, 0, std::move(message), std::move(file)};
}

CoefficientFileError past_limit_error(std::uint32_t record, std::string file) {
  // The error number is 0 because no failure code stands behind this refusal.
  return {0, record, 0,
          "more than " + std::to_string(kCoefficientByteLimit / (1024 * 1024)) +
              " MiB read without a whole table: this is not a coefficient file, which is a few kilobytes",
          std::move(file)};
}

namespace {

// Keeps the host's error number of the read that failed, which the
// reader's fault does not carry, and ends the bytes once more than
// kCoefficientByteLimit of them have come: the reader then stops as after
// a failed read.
class BoundedRead final : public ByteSource {
 public:
  explicit BoundedRead(ByteSource& source) : source_(source) {}

  ByteChunk next_chunk() override {
    if (given_ == kCoefficientByteLimit) {
      // Only a byte beyond the bound passes it: a source that ends just
      // there ends as it would anyway.
      if (!cut_) {
        // The limit was reached without cutting a chunk, so one more read decides: no bytes means
        // the source ended or failed just there, and that chunk is passed on as it is.
        ByteChunk next = source_.next_chunk();
        if (next.error != 0) error_ = next.error;
        if (next.size == 0) return next;
      }
      past_limit_ = true;
      return {nullptr, 0, EFBIG};
    }
    ByteChunk chunk = source_.next_chunk();
    if (chunk.error != 0) error_ = chunk.error;
    // given_ never exceeds the limit, so the subtraction cannot wrap. With 10 bytes left, a chunk
    // of 30 is cut to 10, and the next call reports the limit without reading the source again.
    if (chunk.size > kCoefficientByteLimit - given_) {
      chunk.size = kCoefficientByteLimit - given_;
      cut_ = true;
    }
    given_ += chunk.size;
    return chunk;
  }

  int error() const { return error_; }
  bool past_limit() const { return past_limit_; }

 private:
  ByteSource& source_;
  std::size_t given_ = 0;
  bool cut_ = false;  // the last chunk held bytes beyond the bound
  bool past_limit_ = false;
  int error_ = 0;
};

class WholeBytes final : public ByteSource {
 public:
  explicit WholeBytes(std::string_view bytes) : bytes_(bytes) {}

  ByteChunk next_chunk() override {
    ByteChunk chunk{bytes_.data(), bytes_.size(), 0};
    // The second call then gives an empty chunk with no error, which is the end of the bytes.
    bytes_ = {};
    return chunk;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

Expected<CoefficientTable, CoefficientFileError> read_coefficient_source(ByteSource& source, std::string file) {
  CoefficientTable table;
  BoundedRead bounded(source);
  if (std::optional<ReaderFault> fault = read_coefficient_table(bounded, table)) {
    // This test must come before the one for read_failed: the limit also reaches the reader as a
    // read error, but error() does not hold its EFBIG.
    if (bounded.past_limit()) return unexpected(past_limit_error(fault->place.record, std::move(file)));
    if (fault->code == FailureCode::read_failed) {
      return unexpected(
          host_file_error(error_number(fault->code), bounded.error(), fault->place.record, std::move(file)));
    }
    return unexpected(file_error(*fault, std::move(file)));
  }
  return table;
}

Expected<CoefficientTable, CoefficientFileError> read_coefficients(std::string_view bytes) {
  WholeBytes source(bytes);
  return read_coefficient_source(source, "");
}

}  // namespace vesk
