// The whole library: the coefficient table and its reader, the model for
// any scenario, and the report's field writers.
//
//   #include <vesk/vesk.h>
//
//   auto table = vesk::read_coefficient_file("VESK_COEFS.TXT");
//   if (!table) return std::puts(vesk::describe(table.error()).c_str()), 1;
//   vesk::Scenario s{.Mw = 6.5f, .Rrup = 20, .Rjb = 18, .Dip = 90, .Vs30 = 400, .Z25 = 2};
//   auto spectrum = vesk::evaluate_spectrum(*table, s);
#pragma once

#include "vesk/coefficients.h"
#include "vesk/expected.h"
#include "vesk/field_writers.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"
#include "vesk/version.h"
