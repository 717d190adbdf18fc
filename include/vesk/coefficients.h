// The model's coefficient table and its reader.
//
// A coefficient file is text with CR LF line ends: five header lines, never
// read, then 24 rows of 24 free-form numbers, one row per period, in the
// column order of CoefficientRow. Row 22 is the rock peak-ground-acceleration
// row, whatever period it carries. Every number becomes the 32-bit real that
// the table program reads from it (digits gathered with extended-precision
// steps, then rounded to 64 and to 32 bits).
//
// The reader never exits, prints or throws for a fault in the data: it gives
// a CoefficientFileError with the error number, the record (line) and the
// position in that line at which the table program reports the same fault.
//
//   vesk::Expected<vesk::CoefficientTable, vesk::CoefficientFileError> table =
//       vesk::read_coefficient_file("VESK_COEFS.TXT");
//   if (!table) {
//     std::cerr << vesk::describe(table.error()) << '\n';  // "VESK_COEFS.TXT, line 6, position 11: ..."
//     return 1;
//   }
//   for (float T : table->periods()) std::cout << T << '\n';
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/expected.h"

namespace vesk {

// One row of the file: 24 32-bit reals in file column order.
struct CoefficientRow {
  float T = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0, c10 = 0, c11 = 0,
        c12 = 0, k1 = 0, k2 = 0, k3 = 0, SiteC = 0, SiteN = 0, SigLnY = 0, TauLnY = 0, SigLnAF = 0, SigC = 0, Rho = 0;
};

inline constexpr std::size_t kColumnCount = 24;
inline constexpr std::size_t kRowCount = 24;
inline constexpr std::size_t kRockRow = 22;

// The file's columns, in the order in which a row lists them.
inline constexpr std::array<float CoefficientRow::*, kColumnCount> kColumns = {
    &CoefficientRow::T,      &CoefficientRow::c0,      &CoefficientRow::c1,    &CoefficientRow::c2,
    &CoefficientRow::c3,     &CoefficientRow::c4,      &CoefficientRow::c5,    &CoefficientRow::c6,
    &CoefficientRow::c7,     &CoefficientRow::c8,      &CoefficientRow::c9,    &CoefficientRow::c10,
    &CoefficientRow::c11,    &CoefficientRow::c12,     &CoefficientRow::k1,    &CoefficientRow::k2,
    &CoefficientRow::k3,     &CoefficientRow::SiteC,   &CoefficientRow::SiteN, &CoefficientRow::SigLnY,
    &CoefficientRow::TauLnY, &CoefficientRow::SigLnAF, &CoefficientRow::SigC,  &CoefficientRow::Rho,
};

// The column names as a file's documentation spells them.
inline constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "T",   "c0",  "c1", "c2", "c3", "c4",    "c5",    "c6",     "c7",     "c8",      "c9",   "c10",
    "c11", "c12", "k1", "k2", "k3", "SiteC", "SiteN", "SigLnY", "TauLnY", "SigLnAF", "SigC", "Rho"};

// What a row's period says it is: 0 the peak ground acceleration (g), -1 the
// peak ground velocity (cm/s), -2 the peak ground displacement (cm), a
// positive period a spectral acceleration (g); anything else is unknown.
enum class RowKind { spectral, pga, pgv, pgd, unknown };

RowKind row_kind(float T);
std::string_view row_kind_name(RowKind kind);  // "spectral", "PGA", "PGV", "PGD", "unknown"
std::string_view row_kind_unit(RowKind kind);  // "g", "cm/s", "cm", ""

struct CoefficientTable {
  std::array<CoefficientRow, kRowCount> rows{};

  // Rows are numbered from 1, as in the file.
  const CoefficientRow& row(std::size_t number) const { return rows[number - 1]; }

  // Each row's period, row 1 first.
  std::array<float, kRowCount> periods() const;

  // The period of row 22, the rock row. The model takes row 22 as the rock
  // peak-ground-acceleration row whatever it carries; a value other than 0
  // means the file is probably not laid out as the model expects.
  float rock_row_period() const { return row(kRockRow).T; }
};

// The number (1 to 24) of the first row whose period equals T exactly, as
// 32-bit reals, with no tolerance.
std::optional<std::size_t> find_period_row(const CoefficientTable& table, float T);

// A coefficient file is a few kilobytes. The library's readers (and `vesk
// check`) give up once they have read this many bytes without a whole
// table, so that an endless source (/dev/zero, a FIFO fed for ever) or a
// huge file that is not a coefficient file ends within a second. A table
// that ends within the bound reads whatever follows it.
inline constexpr std::size_t kCoefficientByteLimit = 64 * 1024 * 1024;  // 64 MiB

struct CoefficientFileError {
  int error_number = 0;        // as the table program's failure report gives it; 0 past kCoefficientByteLimit
  std::uint32_t record = 0;    // the line being read (see the man page for the end of file)
  std::uint32_t position = 0;  // characters of that line read, for a malformed value; else 0
  std::string message;         // plain words
  std::string file;            // the path read, empty for bytes from memory
};

// "<file>, line <record>, position <position>: <message>", leaving out what
// is unknown (no file, no position).
std::string describe(const CoefficientFileError& error);

// Reads a whole coefficient file held in memory (up to the bound, as a file).
Expected<CoefficientTable, CoefficientFileError> read_coefficients(std::string_view bytes);

// Reads the file at `path` through a fixed buffer, so memory does not grow
// with the file. The file is opened for reading only and never created; a
// file that cannot be opened is error 137 and one that cannot be read 124.
// Any kind of file is read (a pipe, a character device) up to the bound.
Expected<CoefficientTable, CoefficientFileError> read_coefficient_file(const std::string& path);

}  // namespace vesk
