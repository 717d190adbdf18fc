// Coefficient files made by the tests: a well-formed table of made-up
// coefficients that a test may alter before writing it out.
#pragma once

#include <string>

#include "vesk/coefficients.h"

// Periods 0.01, 0.2, 1, 3 and others in rows 1-21, 0 in row 22, -1 in row
// 23 and -2 in row 24; every row's site-amplification sigma below its own
// sigma and row 22's.
vesk::CoefficientTable example_table();

// The file text of a table: five header lines, then one CR LF line a row,
// each number written so that it reads back to the same 32-bit value
// (an infinity as 1e39).
std::string coefficient_file_text(const vesk::CoefficientTable& table);

// The index (0-based) of the row with the given period in example_table().
std::size_t example_row_index(float T);
