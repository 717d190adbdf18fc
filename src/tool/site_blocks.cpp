/*
 * Turns blocks of CSV site records into finished CSV or JSON rows, and writes the header that goes
 * before them. A worker reads a block's sites, finds their distances in one batch, builds a
 * scenario for each and, when the job has a table, checks and evaluates them. The stages share
 * buffers in which index i is the same record throughout. A fault lowers `good` to the failing
 * index, so later stages work on the records before it, and an earlier record's error replaces a
 * later one's. Rows before the fault are still written.
 */
#include "tool/site_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "tool/coefficient_loading.h"
#include "tool/number_text.h"
#include "tool/scenario_options.h"
#include "vesk/intensity_measure.h"
#include "vesk/rounding.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The inputs a job's rows carry after the distances: the rupture's for the
// distances, so that the rows are scenarios but for Vs30 and the period;
// for the map the site's own that its file lacks.
std::vector<float Scenario::*> added_inputs(const SiteJob& job) {
  if (job.table == nullptr) return {&Scenario::Mw, &Scenario::Frv, &Scenario::Fnm, &Scenario::Ztor, &Scenario::Dip};
  std::vector<float Scenario::*> inputs;
  // T is not a candidate, since the map writes the period by name in its imt column. A file with
  // vs30 but no z25 adds z25 alone.
  for (float Scenario::*field : {&Scenario::Vs30, &Scenario::Z25}) {
    const auto given = job.columns.given_inputs;
    const bool in_file =
        std::any_of(given.begin(), given.end(), [&](std::size_t i) { return kScenarioInputs[i].field == field; });
    if (!in_file) inputs.push_back(field);
  }
  return inputs;
}

// The order here must match the order in which write_row fills its values, because names and
// values are paired by position alone.
std::vector<std::string> added_columns(const SiteJob& job) {
  std::vector<std::string> columns;
  for (float Scenario::*field : {&Scenario::Rrup, &Scenario::Rjb}) columns.emplace_back(scenario_input(field).column);
  columns.emplace_back(kRxColumn);
  for (float Scenario::*field : added_inputs(job)) columns.emplace_back(scenario_input(field).column);
  if (job.table != nullptr) {
    columns.emplace_back(kIntensityMeasureColumn);
    columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
    columns.emplace_back(kInterpolatedColumn);
  }
  return columns;
}

}  // namespace

std::string SiteJob::place(std::uint64_t line) const {
  if (grid) return "grid point " + std::to_string(line - 1);
  return where + ", line " + std::to_string(line);
}

void write_site_header(std::string& out, const SiteJob& job, std::string_view header_record) {
  if (job.format != OutputFormat::csv) return;
  // Without this the input's byte order mark would be copied to the front of the output's header.
  if (header_record.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    header_record.remove_prefix(kByteOrderMark.size());
  out += header_record;
  for (const std::string& column : added_columns(job)) {
    out += ',';
    out += column;
  }
  out += '\n';
}

// The worker and its reader keep references to the job and to its columns, so the job must outlive
// the worker.
SiteBlockWorker::SiteBlockWorker(const SiteJob& job)
    : job_(job), reader_(job.columns), added_inputs_(added_inputs(job)), added_names_(added_columns(job)) {}

void SiteBlockWorker::operator()(ScenarioBlock& block) {
  block.output.clear();
  block.error.reset();
  block.warnings = {};
  block.interpolated = {};
  std::optional<CsvReadError> fault = find_records(block.csv, records_);
  // Records before first_record are skipped. The comparison keeps the unsigned subtraction from
  // wrapping: no records with first_record 1 give a count of 0.
  const std::size_t count = records_.size() > block.first_record ? records_.size() - block.first_record : 0;
  sites_.resize(count);
  distances_.resize(count);
  // Uses assign rather than resize because each slot must start from the job's inputs; otherwise
  // values from the last block would remain where the file gives none.
  scenarios_.assign(count, job_.inputs);
  results_.resize(count);
  const auto line = [&](std::size_t i) { return records_[block.first_record + i].line; };

  std::size_t good = 0;
  for (; good < count; ++good) {
    const std::string_view record = block.csv.text(records_[block.first_record + good]);
    if (auto problem = reader_.read(record, sites_[good], job_.table != nullptr ? &scenarios_[good] : nullptr)) {
      // The reader's text brings its own leading comma or colon, so no separator goes between,
      // unlike the messages further down.
      block.error = job_.place(line(good)) + *problem;
      break;
    }
  }
  // The sites read are placed; a fault among them comes before one in the
  // record that could not be read.
  if (auto failed = distances(*job_.rupture, std::span<const Site>(sites_.data(), good),
                              std::span<SiteDistances>(distances_.data(), good))) {
    good = failed->index;
    block.error = job_.place(line(good)) + site_fault(job_.columns, sites_[good], failed->error);
  }
  for (std::size_t i = 0; i < good; ++i) {
    const Scenario& site_inputs = scenarios_[i];
    Scenario s = site_scenario(*job_.rupture, distances_[i]);
    // site_inputs refers to the very slot that s replaces below, so the site's own values must be
    // taken over before that assignment.
    s.Vs30 = site_inputs.Vs30;
    s.Z25 = site_inputs.Z25;
    s.T = site_inputs.T;
    scenarios_[i] = s;
    if (job_.table == nullptr) continue;
    if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
      block.error = job_.place(line(i)) + ": " + describe_problem(s, *problem);
      good = i;
      break;
    }
    if (!job_.allow_extreme) {
      if (std::optional<ExtremeValue> extreme = beyond_physical_limits(s)) {
        block.error = job_.place(line(i)) + ": " + describe_extreme(*extreme, s);
        good = i;
        break;
      }
    }
    note_outside_range(block.warnings, s, [&] { return job_.place(line(i)); });
  }
  if (job_.table != nullptr) {
    if (auto failed =
            evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), good),
                     std::span<ModelResult>(results_.data(), good), BatchOptions{Kernel::automatic, job_.periods})) {
      good = failed->index;
      block.error =
          job_.place(line(good)) + ": " + evaluation_error_message(*job_.table, scenarios_[good].T, failed->error);
    }
  }
  // Setting good to i also ends the loop, so the first result that is not finite is the one
  // reported.
  for (std::size_t i = 0; i < good && job_.table != nullptr && !job_.allow_nonfinite; ++i) {
    if (!not_finite_output(results_[i])) continue;
    const std::optional<std::size_t> row = find_period_row(*job_.table, scenarios_[i].T);
    block.error = job_.place(line(i)) + ": " + *describe_not_finite(results_[i], row, scenarios_[i].T);
    good = i;
  }
  // A fault met while finding the records waits until here, since an error in one of the records
  // found takes precedence.
  if (fault && !block.error) block.error = job_.place(fault->line) + ": " + fault->message;
  for (std::size_t i = 0; i < good; ++i) {
    const bool interpolated = job_.table != nullptr && between_rows_(*job_.table, scenarios_[i].T);
    if (interpolated) block.interpolated.add(scenarios_[i].T);
    write_row(block.output, block.csv.text(records_[block.first_record + i]), i, interpolated);
  }
  block.rows_done = good;
}

void SiteBlockWorker::write_row(std::string& out, std::string_view record, std::size_t i, bool interpolated) {
  const Scenario& s = scenarios_[i];
  const ModelResult& r = results_[i];
  // Sixteen places are enough: three distances and five rupture inputs make 8, while the map's
  // three distances, at most two site inputs and five results make 10.
  std::array<float, 16> values{};
  std::size_t count = 0;
  for (float value : {s.Rrup, s.Rjb, round_to_float(distances_[i].Rx)}) values[count++] = value;
  for (float Scenario::*field : added_inputs_) values[count++] = s.*field;
  if (job_.table != nullptr) {
    for (float value : {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb}) values[count++] = value;
  }

  // The map's imt comes before its results and its interpolated flag after.
  const std::size_t results_start = count - (job_.table != nullptr ? kResultColumns.size() : 0);
  if (job_.format == OutputFormat::csv) {
    out += record;
    for (std::size_t k = 0; k < count; ++k) {
      if (k == results_start && job_.table != nullptr) {
        out += ',';
        out += intensity_measure_name(s.T);
      }
      out += ',';
      append_csv_real(out, values[k]);
    }
    if (job_.table != nullptr) out += interpolated ? ",1" : ",0";
    out += '\n';
    return;
  }
  // fields_ holds views, so the record and scratch_ must stay unchanged until the row is written.
  split_fields(record, fields_, scratch_);
  const SiteColumns& columns = job_.columns;
  out += '{';
  for (std::size_t column = 0; column < columns.columns.names.size(); ++column) {
    if (column != 0) out += ',';
    append_json_text(out, columns.columns.names[column]);
    out += ':';
    const int input = columns.columns.input_of_column[column];
    // The position is written from the parsed site and, on the map, a model input from the
    // scenario that was evaluated, both as numbers; other columns keep their text as JSON strings.
    if (column == columns.lon || column == columns.lat)
      append_real(out, column == columns.lon ? sites_[i].lon : sites_[i].lat);
    else if (input >= 0 && job_.table != nullptr)
      append_json_real(out, s.*kScenarioInputs[static_cast<std::size_t>(input)].field);
    else append_json_text(out, fields_[column]);
  }
  // `name` runs along added_names_ in step with the values, but imt takes a name without taking a
  // value, so from there on it is one ahead of k. With both site inputs added there are 10 values
  // and 12 names, and the loop leaves `name` at 11, the interpolated flag.
  std::size_t name = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k == results_start && job_.table != nullptr) {
      out += ',';
      append_json_text(out, added_names_[name++]);
      out += ':';
      append_json_text(out, intensity_measure_name(s.T));
    }
    out += ',';
    append_json_text(out, added_names_[name++]);
    out += ':';
    append_json_real(out, values[k]);
  }
  if (job_.table != nullptr) {
    out += ',';
    append_json_text(out, added_names_[name]);
    out += interpolated ? ":true" : ":false";
  }
  out += "}\n";
}

}  // namespace vesk::tool
