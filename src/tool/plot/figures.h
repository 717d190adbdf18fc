// The figures of `vesk plot`, built from the library's numbers.
//
// Every value drawn comes from vesk::evaluate or vesk::evaluate_spectrum
// (or, for a report, from its records), so that a figure shows exactly
// what the table program would print for the same scenario.
//
//   auto table = vesk::read_coefficient_file("VESK_COEFS.TXT");
//   vesk::tool::plot::SweepInputs in;  // defaults: the grid's periods, Mw 5, 6, 7
//   auto figure = vesk::tool::plot::trellis_figure({"VESK_COEFS.TXT", *table}, in);
//   if (!figure) std::cerr << figure.error().message << '\n';
#pragma once

#include <string>
#include <vector>

#include "tool/plot/figure.h"
#include "tool/plot/report_reader.h"
#include "vesk/coefficients.h"
#include "vesk/expected.h"
#include "vesk/model.h"

namespace vesk::tool::plot {

struct FigureError {
  int exit_status = 2;  // as across vesk: 1 a fault in the data, 2 a usage error
  std::string message;
};

struct NamedTable {
  std::string path;
  CoefficientTable table;
};

// What the sweeps over distance share. `fixed` holds Frv, Fnm, Ztor, Dip,
// Vs30 and Z25; Mw, Rrup, Rjb and T are set per point. Rjb follows Rrup as
// for a vertical rupture (vesk::rjb_for_vertical_rupture).
struct SweepInputs {
  std::vector<float> periods;  // the grid's, vesk::kGridPeriods, unless changed
  std::vector<float> magnitudes = {5.0f, 6.0f, 7.0f};
  Scenario fixed;  // from vesk::default_scenario() unless changed
  float Rrup_min = 1.0f, Rrup_max = 300.0f;
  std::size_t points = 100;
  SweepInputs();
};

// Median Y against Rrup, one panel per period, a curve per magnitude with
// its band Y exp(+-SigT) and the table program's distances marked.
Expected<Figure, FigureError> trellis_figure(const NamedTable& table, const SweepInputs& inputs);

// Sigma, Tau, SigT and SigArb against Rrup for the first magnitude and period.
Expected<Figure, FigureError> sigma_figure(const NamedTable& table, const SweepInputs& inputs);

// Y against period for each magnitude and each Rrup (Rjb as given, or
// following Rrup), the PGA as a marker at the left edge.
struct SpectrumInputs {
  std::vector<float> magnitudes = {7.0f};
  std::vector<float> Rrup = {10.0f};
  std::vector<float> Rjb;  // empty: from Rrup; else one per Rrup
  Scenario fixed;
  SpectrumInputs();
};
Expected<Figure, FigureError> spectrum_figure(const NamedTable& table, const SpectrumInputs& inputs);

// The trellis of each file (colour per file, line pattern per magnitude)
// and under it ln Y - ln Y of the first file.
Expected<Figure, FigureError> compare_figure(const std::vector<NamedTable>& tables, const SweepInputs& inputs);

// The tables of a report, one panel per fault type and period.
Figure report_figure(const std::string& path, const std::vector<ReportTable>& report);

}  // namespace vesk::tool::plot
