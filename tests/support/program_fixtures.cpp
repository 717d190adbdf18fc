/*
 * Builds the list of coefficient files, each paired with the exit status and the kind of report
 * expected from the program. Apart from the shipped file they all start from one example table.
 * Each altered table is a fresh copy of it, so a change made for one fixture does not reach the
 * next.
 */
#include "support/program_fixtures.h"

#include <limits>

#include "support/coefficient_files.h"
#include "support/program_run.h"

using vesk::CoefficientTable;

std::vector<ProgramFixture> program_fixtures() {
  std::vector<ProgramFixture> all;
  all.push_back({"shipped file", shipped_file("VESK_COEFS.TXT"), false, 0, false});

  CoefficientTable table = example_table();
  all.push_back({"made-up coefficients", coefficient_file_text(table), false, 0, false});

  CoefficientTable missing = table;
  // The row stays in the table, but its period no longer equals 0.2.
  missing.rows[example_row_index(0.2f)].T = 0.21f;
  all.push_back({"missing period", coefficient_file_text(missing), true, 0, true});

  CoefficientTable extreme = table;
  const float inf = std::numeric_limits<float>::infinity();
  extreme.rows[example_row_index(0.01f)].c0 = inf;  // infinite medians
  extreme.rows[example_row_index(3.0f)].c2 = inf;   // inf - inf: NaN medians at M7
  extreme.rows[example_row_index(3.0f)].c3 = -inf;
  extreme.rows[example_row_index(1.0f)].SigC = 3e38f;   // an infinite SigArb
  extreme.rows[example_row_index(-1.0f)].c0 = -200.0f;  // medians far below the smallest float
  all.push_back({"infinite, NaN and vanishing results", coefficient_file_text(extreme), false, 0, true});

  CoefficientTable negative = table;
  negative.rows[example_row_index(3.0f)].SigLnAF = 0.9f;
  all.push_back({"square root of a negative number", coefficient_file_text(negative), true, 4, false});

  std::string malformed = coefficient_file_text(table);
  // Offset 3 passes CR, LF and the minus sign, so the record's leading -1 becomes -x.
  malformed[malformed.find("\r\n-1 ") + 3] = 'x';
  all.push_back({"malformed number", malformed, true, 4, false});
  return all;
}
