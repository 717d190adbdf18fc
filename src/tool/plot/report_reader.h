// Reads back a report of the table program (VESK_TABLES.OUT): tables of a
// header, a label record and fixed-width data records of seven 10-character
// numbers (Rrup, Rjb, Y, Sigma, Tau, SigT, SigArb).
//
// Lines may end in CR LF, as the program writes them, or in LF alone. A
// file that is not such a report gives a message naming the line and what
// was found there. Memory stays bounded: at most 20 tables of at most 9
// records are held, and a line is never read past 200 characters.
//
//   auto report = vesk::tool::plot::read_report("VESK_TABLES.OUT");
//   if (!report) std::cerr << report.error() << '\n';   // "VESK_TABLES.OUT, line 7: ..."
//   else for (const auto& t : *report) use(t.T, t.Mw, t.rows);
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "vesk/expected.h"

namespace vesk::tool::plot {

inline constexpr std::size_t kReportMaxTables = 20;
inline constexpr std::size_t kReportMaxRows = 9;

struct ReportRow {
  std::size_t line = 0;
  // Rrup, Rjb, Y, Sigma, Tau, SigT, SigArb, in the record's order; a field
  // of '*' (a value that did not fit) is NaN.
  std::array<float, 7> fields{};
  float Rrup() const { return fields[0]; }
  float Rjb() const { return fields[1]; }
  float Y() const { return fields[2]; }
  float Sigma() const { return fields[3]; }
  float Tau() const { return fields[4]; }
  float SigT() const { return fields[5]; }
  float SigArb() const { return fields[6]; }
};

struct ReportTable {
  std::size_t header_line = 0;
  float T = 0, Mw = 0, Frv = 0, Fnm = 0, Ztor = 0, Dip = 0, Vs30 = 0, Z25 = 0;
  std::string fault_code;  // "SS", "RV"
  std::vector<ReportRow> rows;
};

Expected<std::vector<ReportTable>, std::string> read_report(const std::string& path);

}  // namespace vesk::tool::plot
