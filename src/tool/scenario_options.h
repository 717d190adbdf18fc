// Options that describe a scenario on the command line (spectrum, trellis,
// plot): the inputs that have a default, with their help texts from the
// table of inputs, and numbers, lists and ranges read as the CSV input
// reads them. A malformed value is a usage error (CLI::ValidationError,
// exit status 2).
//
//   SecondaryOptions secondary;
//   add_secondary_options(*command, secondary);  // --frv ... --z25, "Vs30, m/s (default 760)"
//   ...
//   Scenario s = secondary.scenario();     // Frv 0, Fnm 0, Ztor 0, Dip 90, Vs30 760, Z25 2 unless given
//   s.Mw = option_real("--mw", mw_text);
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/output.h"
#include "tool/validity_ranges.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

struct SecondaryOptions {
  std::array<std::optional<std::string>, kScenarioInputs.size()> given;  // in table order

  // default_scenario() with the inputs given on the command line.
  Scenario scenario() const;
  std::array<bool, kScenarioInputs.size()> given_inputs() const;
};

// --<column> for every input that has a default.
void add_secondary_options(CLI::App& command, SecondaryOptions& options);

// --<column> for each of `inputs`, with the help text of the table of
// inputs; a period is read as --period reads one (PGA, PGV, PGD too).
void add_input_options(CLI::App& command, SecondaryOptions& options, std::initializer_list<float Scenario::*> inputs);

// --<column> for every input, for a command that reads scenarios from a
// CSV input: the value of each row that has no column of it.
void add_column_options(CLI::App& command, SecondaryOptions& options);

// --allow-extreme, for the subcommands that take scenarios.
void add_allow_extreme_option(CLI::App& command, bool& allow_extreme);

// --allow-nonfinite: results that are NaN or infinite are written, or left
// out of a figure, not refused.
void add_allow_nonfinite_option(CLI::App& command, bool& allow_nonfinite,
                                NonFiniteAllowance allowance = NonFiniteAllowance::written);

// "Dip, degrees, in (0, 90]": the input's description, unit and values.
std::string input_help(const ScenarioInput& input);

// "Rrup (km)", "Mw".
std::string input_label(const ScenarioInput& input);

// "Frv 0, Fnm 0, Ztor 0 km, Dip 90 degrees, Vs30 760 m/s, Z25 2 km".
std::string secondary_defaults_text();

float option_real(const std::string& option, const std::string& text);
std::vector<float> option_reals(const std::string& option, const std::string& text);
std::vector<float> option_periods(const std::string& option, const std::string& text);

// A list as option_periods reads it, or FIRST:LAST:COUNT: COUNT periods
// (2 to kMostSweptPeriods) from FIRST to LAST seconds, both above 0,
// evenly spaced in log, the ends exact: "0.01:10:100".
inline constexpr std::size_t kMostSweptPeriods = 100000;
std::vector<float> option_period_sweep(const std::string& option, const std::string& text);

// "FIRST:LAST", both above 0.
std::pair<float, float> option_range(const std::string& option, const std::string& text);

// `count` values from `first` to `last`, evenly spaced, the ends exact; one
// value is `first`.
struct EvenlySpaced {
  double first = 0, last = 0;
  std::uint64_t count = 1;

  double at(std::uint64_t i) const {
    if (i + 1 == count && count > 1) return last;
    if (i == 0) return first;
    return first + (last - first) * (static_cast<double>(i) / static_cast<double>(count - 1));
  }
};

// --grid LON0:LON1:N,LAT0:LAT1:M: longitudes in [-540, 540], latitudes in
// [-90, 90], each count from 1 to 100000; a usage error else.
struct GridAxes {
  EvenlySpaced lon, lat;
};
GridAxes option_grid(const std::string& text);

// "FIRST:LAST" as 64-bit reals, of either sign and in either order.
std::pair<double, double> option_interval(const std::string& option, const std::string& text);

// A comma-separated option value ("5,6,7") as its parts.
std::vector<std::string> split_list(std::string_view text);

// The name of a row's period in the field's spelling (SA(0.2), PGA), beside
// its numeric period column.
inline constexpr std::string_view kIntensityMeasureColumn = "imt";

// The model's results as output columns: y, sigma, tau, sigt, sigarb.
inline constexpr std::array<std::string_view, 5> kResultColumns = {"y", "sigma", "tau", "sigt", "sigarb"};
void append_result_cells(std::vector<Cell>& cells, const ModelResult& r);

// The scenario's inputs but the period as cells of an output row, and
// their column names: mw, rrup, rjb, frv, fnm, ztor, dip, vs30, z25;
// `leaving_out` names a column that the row has elsewhere.
std::vector<std::string> scenario_columns(std::string_view leaving_out = {});
void append_scenario_cells(std::vector<Cell>& cells, const Scenario& s, std::string_view leaving_out = {});

}  // namespace vesk::tool
