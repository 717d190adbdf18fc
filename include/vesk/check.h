// What a user needs to know about a coefficient file before trusting it:
// the reader's fault, if any, with a hint in plain words, and warnings about
// files that read without a fault but would give wrong or no results (row 22
// not a PGA row, a period twice, a grid period missing, a line with more or
// fewer numbers than the rows around it, a decimal comma, an empty value
// between commas, a Rho outside [-1, 1], a negative standard deviation, and
// a row for which some scenario of vesk::kModelRange makes the model take
// the square root of a negative number, decided by the model's own
// arithmetic). Values come from the reader; the line-by-line heuristics look
// at the raw text.
//
//   vesk::CoefficientCheck check = vesk::check_coefficients(bytes);
//   for (const vesk::CheckFinding& f : check.findings)
//     std::cerr << "line " << f.line << ": " << f.message << '\n';
//   // e.g. "row 22 has period 10, not 0: the model takes row 22 as the PGA row whatever its period"
//   return check.findings.empty() ? 0 : 1;
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/coefficients.h"
#include "vesk/grid.h"

namespace vesk {

enum class CheckSeverity { fault, warning };

struct CheckFinding {
  CheckSeverity severity = CheckSeverity::warning;
  // A short fixed name: "reader_fault", "rock_row_not_pga", "duplicate_period",
  // "missing_grid_period", "number_count", "decimal_comma", "empty_value",
  // "negative_square_root" (error 22), "rho_out_of_range",
  // "negative_standard_deviation".
  std::string_view rule;
  std::uint32_t line = 0;      // 0 when it is not about one line
  std::uint32_t position = 0;  // 0 when not known
  std::size_t row = 0;         // 1 to 24; 0 when it is not about one row
  std::string message;         // plain words
  std::string hint;            // plain words; may be empty
};

struct CheckedRow {
  std::size_t row = 0;     // 1 to 24
  std::uint32_t line = 0;  // where the row begins, by the file's CR LF lines
  float T = 0;
  RowKind kind = RowKind::unknown;
};

struct CoefficientCheck {
  std::optional<CoefficientTable> table;  // none after a reader fault
  std::vector<CheckedRow> rows;           // every row, when the table was read
  std::vector<CheckFinding> findings;     // the fault first, then warnings in line and row order

  std::size_t fault_count() const;
  std::size_t warning_count() const;
};

CoefficientCheck check_coefficients(std::string_view bytes);

// The check across periods: at each reference scenario (every magnitude,
// with Rrup = Rjb at every distance, on every Vs30, the other inputs at
// their defaults) a row's ln Y may stand off the line in log period through
// its two neighbours' by at most kLargestDepartureAcrossPeriods (about
// 10 %): the shipped demonstration table keeps within 0.07, while a changed
// sign or digit of one coefficient departs by more.
inline constexpr std::array<float, 2> kDepartureMagnitudes = {5.0f, 7.0f};
inline constexpr std::array<float, 2> kDepartureDistances = {10.0f, 50.0f};  // km
inline constexpr std::array<float, 2> kDepartureVs30 = {300.0f, 760.0f};     // m/s
inline constexpr double kLargestDepartureAcrossPeriods = 0.1;

}  // namespace vesk
