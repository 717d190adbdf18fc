// Options that describe a scenario on the command line (spectrum, trellis):
// the secondary inputs with their documented defaults, and numbers, lists
// and ranges read as the CSV input reads them. A malformed value is a usage
// error (CLI::ValidationError, exit status 2).
//
//   SecondaryOptions secondary;
//   add_secondary_options(*command, secondary);
//   ...
//   Scenario s = secondary.scenario();     // Frv 0, Fnm 0, Ztor 0, Dip 90, Vs30 760, Z25 2 unless given
//   s.Mw = option_real("--mw", mw_text);
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/output.h"
#include "vesk/model.h"

namespace vesk::tool {

struct SecondaryOptions {
  std::optional<std::string> Frv, Fnm, Ztor, Dip, Vs30, Z25;

  // default_scenario() with the inputs given on the command line.
  Scenario scenario() const;
};

void add_secondary_options(CLI::App& command, SecondaryOptions& options);

// "Frv 0, Fnm 0, Ztor 0 km, Dip 90 degrees, Vs30 760 m/s, Z25 2 km".
std::string secondary_defaults_text();

float option_real(const std::string& option, const std::string& text);
std::vector<float> option_reals(const std::string& option, const std::string& text);
std::vector<float> option_periods(const std::string& option, const std::string& text);

// "FIRST:LAST", both above 0.
std::pair<float, float> option_range(const std::string& option, const std::string& text);

// The scenario's inputs as the first cells of an output row, and their
// column names: mw, rrup, rjb, frv, fnm, ztor, dip, vs30, z25.
std::vector<std::string> scenario_columns();
void append_scenario_cells(std::vector<Cell>& cells, const Scenario& s);

}  // namespace vesk::tool
