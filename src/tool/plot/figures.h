// The figures of `vesk plot`, built from the library's numbers.
//
// Every value drawn comes from vesk::evaluate or vesk::evaluate_spectrum
// (or, for a report, from its records), so that a figure shows exactly
// what the table program would print for the same scenario. The inputs are
// those the command line has already read and checked: every scenario one
// the model takes, every period one the tables have.
//
//   auto table = vesk::read_coefficient_file("VESK_COEFS.TXT");
//   vesk::tool::plot::SweepInputs in;
//   in.magnitudes = {5, 7};
//   in.periods = {0.2f, 1};
//   in.Rrup = vesk::log_spaced(1, 300, 50);
//   for (float R : in.Rrup) in.Rjb.push_back(vesk::rjb_for_vertical_rupture(R, in.fixed.Ztor));
//   auto figure = vesk::tool::plot::trellis_figure({"VESK_COEFS.TXT", *table}, in);
//   if (!figure) std::cerr << figure.error() << '\n';  // a fault of the model, e.g. error 22
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tool/plot/figure.h"
#include "tool/plot/report_reader.h"
#include "tool/scenario_screen.h"
#include "vesk/coefficients.h"
#include "vesk/expected.h"
#include "vesk/geometry.h"
#include "vesk/model.h"

namespace vesk::tool::plot {

// A file's name without its folder, for a title.
std::string file_name(const std::string& path);
// A number for a title: three significant digits are what a reader takes in.
std::string short_text(double value);

// "T = 0.2 s", "PGA", "PGV": a panel's title for a period; with the
// table, "T = 0.6 s (interpolated)" for a period between its rows.
std::string period_title(float T);
std::string period_title(const CoefficientTable& table, float T);
// The field's names of the motion: SA for a spectral row, PGA, PGV, PGD.
std::string motion_name(float T);
// "SA (g)", "PGV (cm/s)".
std::string motion_title(float T);

struct NamedTable {
  std::string path;
  CoefficientTable table;
};

// What the sweeps over distance share. `fixed` holds Frv, Fnm, Ztor, Dip,
// Vs30 and Z25; Mw and T are set per curve, Rrup and Rjb per point.
struct SweepInputs {
  std::vector<float> magnitudes, periods;
  Scenario fixed;                // vesk::default_scenario() unless changed
  std::vector<float> Rrup, Rjb;  // as many of each
  bool Rjb_follows_Rrup = true;  // vesk::rjb_for_vertical_rupture
  bool bands = true;             // Y exp(+-SigT) round each median
  bool allow_nonfinite = false;  // a NaN or infinite result is drawn (left out), not a fault
  // A profile across a rupture's strike: each point's Rx, the abscissa in
  // place of Rrup, and the Rx extent of the rupture's surface projection.
  std::vector<float> Rx;
  std::pair<double, double> projection{0, 0};
  SweepInputs();
};

// Median Y against Rrup, one panel per period, a curve per magnitude with
// its band; on the magnitudes of the table program's grid (Mw 5 and 7),
// when Rjb follows Rrup, markers at the distances it evaluates them at.
// For a profile (inputs.Rx given), Y against Rx with the rupture's surface
// projection shaded.
Expected<Figure, std::string> trellis_figure(const NamedTable& table, const SweepInputs& inputs);

// Sigma, Tau, SigT and SigArb against Rrup for the first magnitude and period.
Expected<Figure, std::string> sigma_figure(const NamedTable& table, const SweepInputs& inputs);

// Y against period for each magnitude and each Rrup (Rjb as given, or
// following Rrup), the PGA as a marker at the left edge.
struct SpectrumInputs {
  std::vector<float> magnitudes, Rrup;
  std::vector<float> Rjb;  // empty: from Rrup; else one per Rrup
  Scenario fixed;
  bool bands = true;
  bool allow_nonfinite = false;  // a NaN or infinite result is drawn (left out), not a fault
  SpectrumInputs();
};
Expected<Figure, std::string> spectrum_figure(const NamedTable& table, const SpectrumInputs& inputs);

// The trellis of each file (colour per file, line pattern per magnitude)
// and under it ln Y - ln Y of the first file.
Expected<Figure, std::string> compare_figure(const std::vector<NamedTable>& tables, const SweepInputs& inputs);

// The median of one period over a grid of sites round a rupture, as
// `vesk map` gives it, drawn as colours on a log scale with the outline of
// the rupture's surface projection (its top edge thicker); longitude and
// latitude drawn to scale at the grid's middle latitude.
struct MapInputs {
  Rupture rupture;
  Scenario site;                 // Vs30, Z25 and T; the rest is the rupture's
  std::vector<double> lon, lat;  // the grid: rows of constant latitude
  bool allow_nonfinite = false;  // a NaN or infinite median is drawn (left out), not a fault
};
// Each point's scenario goes through `screen`, which counts those outside
// the validity ranges for the command's warning.
Expected<Figure, std::string> map_figure(const NamedTable& table, const MapInputs& inputs, ScenarioScreen& screen);

// The tables of a report, one panel per fault type and period.
Figure report_figure(const std::string& path, const std::vector<ReportTable>& report, bool bands);

}  // namespace vesk::tool::plot
