// The whole library, every public header: the coefficient table and its
// reader, the check of a coefficient file, the model for any scenario and
// the table of its inputs, the names of periods and the reading of
// numbers, the distances of sites from a rupture, the residuals of
// recordings against it, the tools' sweeps, the table program's grid, its
// report's records and their field writers, reals as text, the hazard
// integral, the Gutenberg-Richter magnitude-frequency distribution, the
// rupture scaling relation, point and area sources, and the version.
//
//   #include <vesk/vesk.h>
//
//   auto table = vesk::read_coefficient_file("VESK_COEFS.TXT");
//   if (!table) return std::puts(vesk::describe(table.error()).c_str()), 1;
//   vesk::Scenario s = vesk::default_scenario();
//   s.Mw = 6.5f; s.Rrup = 20; s.Rjb = 18; s.Vs30 = 400;
//   auto spectrum = vesk::evaluate_spectrum(*table, s);
#pragma once

#include "vesk/check.h"
#include "vesk/coefficients.h"
#include "vesk/decimal_text.h"
#include "vesk/expected.h"
#include "vesk/field_writers.h"
#include "vesk/flatfile.h"
#include "vesk/geometry.h"
#include "vesk/grid.h"
#include "vesk/hazard.h"
#include "vesk/hazard_error.h"
#include "vesk/intensity_measure.h"
#include "vesk/magnitude_frequency.h"
#include "vesk/model.h"
#include "vesk/real_text.h"
#include "vesk/report.h"
#include "vesk/residuals.h"
#include "vesk/rounding.h"
#include "vesk/rupture_scaling.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sources.h"
#include "vesk/sweeps.h"
#include "vesk/version.h"
