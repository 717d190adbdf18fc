/*
 * Fills a table row by row from simple formulas and prints it as a coefficient file. The list of
 * periods fixes the row order for both the table and the index lookup, so a change to it moves
 * both together.
 */
#include "support/coefficient_files.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

using namespace vesk;

namespace {

constexpr std::array<float, 24> kPeriods = {0.01f, 0.02f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f,
                                            0.4f,  0.5f,  0.75f, 1.0f, 1.5f,  2.0f, 3.0f,  4.0f,
                                            5.0f,  6.0f,  7.5f,  8.0f, 10.0f, 0.0f, -1.0f, -2.0f};

}  // namespace

CoefficientTable example_table() {
  CoefficientTable table;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    CoefficientRow& r = table.rows[i];
    // Rises from 0 in the first row to 23/24 in the last, so that neighbouring rows differ.
    float step = static_cast<float>(i) / 24.0f;
    r = {kPeriods[i],  -1.5f - step, 0.5f,   -0.5f, -0.25f,
         -2.0f,        0.25f,        5.0f,   0.25f, -0.25f,
         0.5f,         1.0f,         0.25f,  0.5f,  900.0f + 10.0f * static_cast<float>(i),
         -2.0f + step, 1.0f,         2.0f,   1.0f,  0.5f + 0.01f * step,
         0.25f,        0.25f,        0.125f, 0.75f};
  }
  return table;
}

std::string coefficient_file_text(const CoefficientTable& table) {
  std::string text =
      "Coefficients made by the tests\r\n(header line 2)\r\n(header line 3)\r\n(header line 4)\r\n(header line 5)\r\n";
  for (const CoefficientRow& row : table.rows) {
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      // kColumns holds pointers to members, and its order is the order of the columns in the text.
      float value = row.*kColumns[c];
      char number[32];
      if (std::isinf(value)) {
        // 1e39 is above the largest float, about 3.4e38, so it overflows to infinity when read as
        // one.
        std::snprintf(number, sizeof number, "%s%s", c == 0 ? "" : " ", value > 0 ? "1e39" : "-1e39");
      } else {
        std::snprintf(number, sizeof number, "%s%.9g", c == 0 ? "" : " ", static_cast<double>(value));
      }
      text += number;
    }
    text += "\r\n";
  }
  return text;
}

std::size_t example_row_index(float T) {
  for (std::size_t i = 0; i < kPeriods.size(); ++i) {
    // Exact comparison: the argument must be the same float as in the list, as 0.2f is for index
    // 5.
    if (kPeriods[i] == T) return i;
  }
  throw std::invalid_argument("no such period");
}
