// One row of the coefficient file per period, 24 columns in file order.
// Row 22 of the table is the rock peak-ground-acceleration row, whatever
// period it carries.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

struct CoefficientRow {
  float T = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0,
        c8 = 0, c9 = 0, c10 = 0, c11 = 0, c12 = 0, k1 = 0, k2 = 0, k3 = 0,
        SiteC = 0, SiteN = 0, SigLnY = 0, TauLnY = 0, SigLnAF = 0, SigC = 0,
        Rho = 0;
};

inline constexpr std::size_t kColumnCount = 24;
inline constexpr std::size_t kRowCount = 24;
inline constexpr std::size_t kRockRow = 22;

// The file's columns, in the order in which a row lists them.
inline constexpr std::array<float CoefficientRow::*, kColumnCount> kColumns = {
    &CoefficientRow::T,      &CoefficientRow::c0,     &CoefficientRow::c1,
    &CoefficientRow::c2,     &CoefficientRow::c3,     &CoefficientRow::c4,
    &CoefficientRow::c5,     &CoefficientRow::c6,     &CoefficientRow::c7,
    &CoefficientRow::c8,     &CoefficientRow::c9,     &CoefficientRow::c10,
    &CoefficientRow::c11,    &CoefficientRow::c12,    &CoefficientRow::k1,
    &CoefficientRow::k2,     &CoefficientRow::k3,     &CoefficientRow::SiteC,
    &CoefficientRow::SiteN,  &CoefficientRow::SigLnY, &CoefficientRow::TauLnY,
    &CoefficientRow::SigLnAF, &CoefficientRow::SigC,  &CoefficientRow::Rho,
};

struct CoefficientTable {
  std::array<CoefficientRow, kRowCount> rows{};

  // Rows are numbered from 1, as in the file.
  const CoefficientRow& row(std::size_t number) const { return rows[number - 1]; }
};

// The number (1 to 24) of the first row whose period equals T exactly.
inline std::optional<std::size_t> find_period_row(const CoefficientTable& table, float T) {
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    if (table.row(number).T == T) return number;
  }
  return std::nullopt;
}
