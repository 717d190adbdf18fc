// vesk hazard: hazard curves from a CSV of rupture-site rows, each with the
// scenario's inputs (the distances as columns), the site's id and the
// rupture's annual rate. The reading thread cuts the input into blocks of
// whole records; workers evaluate each record at every period and add its
// rate x P over the levels into the block's runs (consecutive rows of one
// site); the sink adds the runs into the sites' curves in input order
// (tool/ordered_pipeline.h). Blocks are cut by bytes, not by threads, so the
// sums, and the output, are the same for any --threads. Memory: the sites'
// curves and a fixed pool of blocks, whatever the number of ruptures.
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/streamed_input.h"
#include "vesk/hazard.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "hazard";
constexpr std::string_view kSiteColumn = "site";
constexpr std::string_view kRateColumn = "rate";

struct Options {
  CommonOptions common;
  std::string ruptures;
  std::string imts;
  std::string levels = "0.001:3:40";
  std::string truncation = "3";
  std::string sigma = "sigt";
  std::string years = "50";
  std::string uhs;
  unsigned threads = 0;
};

// What every block needs, fixed once the header is read.
struct HazardJob {
  const CoefficientTable* table = nullptr;
  std::string where;
  ScenarioColumns columns;
  std::size_t site_column = 0, rate_column = 0;
  std::vector<float> periods;
  std::optional<IntensityLevels> levels;
  Truncation truncation;
  bool arbitrary_component = false;

  std::size_t curve_size() const { return periods.size() * levels->size(); }
  std::string place(std::uint64_t line) const { return where + ", line " + std::to_string(line); }
};

// Consecutive rows of one site: the sum of their rates x P, period by
// period, each period's levels in a row.
struct SiteRun {
  std::string site;
  std::vector<double> rates;
};

struct HazardBlock {
  CsvBlock csv;
  std::size_t first_record = 0;  // 1 for the block that holds the header
  std::vector<SiteRun> runs;     // runs[0, run_count) are this round's; the rest keep their buffers
  std::size_t run_count = 0;
  std::uint64_t rows_done = 0;
  std::optional<std::string> error;  // with its place; the runs before it are whole
};

// A whole field as a finite number, not negative, with every digit of a
// 64-bit real: rates of 1e-7 and below keep their digits.
std::optional<double> read_rate(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

class HazardEvaluator {
 public:
  explicit HazardEvaluator(const HazardJob& job) : job_(job), reader_(job.columns, default_scenario()) {}

  void operator()(HazardBlock& block) {
    block.run_count = 0;
    block.rows_done = 0;
    block.error.reset();
    std::optional<CsvReadError> fault = find_records(block.csv, records_);
    const std::size_t count = records_.size() > block.first_record ? records_.size() - block.first_record : 0;
    scenarios_.resize(count);
    rates_.resize(count);
    run_of_row_.resize(count);
    std::size_t read = 0;
    for (; read < count; ++read) {
      const CsvRecordPlace& place = records_[block.first_record + read];
      const std::string_view record = block.csv.text(place);
      if (auto problem = reader_.read(record, scenarios_[read])) {
        block.error = job_.place(place.line) + *problem;
        break;
      }
      split_fields(record, fields_, scratch_);  // the reader has read it whole: no fault here
      const std::string_view rate_text = fields_[job_.rate_column];
      std::optional<double> rate = read_rate(rate_text);
      if (!rate) {
        block.error = job_.place(place.line) + ", column " + job_.columns.names[job_.rate_column] + ": found \"" +
                      std::string(rate_text) + "\": an annual rate must be a finite number, not negative";
        break;
      }
      rates_[read] = *rate;
      const std::string_view site = fields_[job_.site_column];
      if (block.run_count == 0 || block.runs[block.run_count - 1].site != site) {
        if (block.run_count == block.runs.size()) block.runs.emplace_back();
        SiteRun& run = block.runs[block.run_count++];
        run.site.assign(site);
        run.rates.assign(job_.curve_size(), 0.0);
      }
      run_of_row_[read] = block.run_count - 1;
    }
    if (!block.error && fault) block.error = job_.place(fault->line) + ": " + fault->message;

    // Period by period, the rows read through the kernel, then each row's
    // rate x P into its run, in row order.
    const std::size_t level_count = job_.levels->size();
    std::size_t good = read;
    results_.resize(read);
    for (std::size_t p = 0; p < job_.periods.size(); ++p) {
      for (std::size_t i = 0; i < read; ++i) scenarios_[i].T = job_.periods[p];
      if (auto failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), read),
                                 std::span<ModelResult>(results_.data(), read))) {
        good = std::min(good, failed->index);
        block.error = job_.place(records_[block.first_record + failed->index].line) + ": " +
                      std::string(failed->error.message());
      }
      for (std::size_t i = 0; i < std::min(good, read); ++i) {
        const ModelResult& r = results_[i];
        const double sigma = job_.arbitrary_component ? r.SigArb : r.SigT;
        std::span<double> curve(block.runs[run_of_row_[i]].rates.data() + p * level_count, level_count);
        if (auto problem = add_exceedance_rates(*job_.levels, std::log(static_cast<double>(r.Y)), sigma, rates_[i],
                                                job_.truncation, curve)) {
          good = i;
          block.error = job_.place(records_[block.first_record + i].line) + ": at period " +
                        period_text(job_.periods[p]) + ", " + problem->message() + " (Y " +
                        real_text(r.Y) + ", sigma " + real_text(static_cast<float>(sigma)) + ")";
          break;
        }
      }
    }
    // A run whose rows are not all good is dropped with the rest: the
    // block's error ends the run, and nothing is written.
    block.rows_done = good;
  }

 private:
  const HazardJob& job_;
  ScenarioRowReader reader_;
  std::vector<CsvRecordPlace> records_;
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
  std::vector<double> rates_;
  std::vector<std::size_t> run_of_row_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// The sites' curves, in the order the sites first appear.
class CurveSink {
 public:
  CurveSink(const HazardJob& job, Progress& progress) : job_(job), progress_(progress) {}

  bool take(const HazardBlock& block) {
    if (block.error) {
      if (!error_) error_ = *block.error;
      return false;
    }
    const std::size_t size = job_.curve_size();
    for (std::size_t r = 0; r < block.run_count; ++r) {
      const SiteRun& run = block.runs[r];
      auto [place, added] = index_.try_emplace(run.site, sites_.size());
      if (added) {
        sites_.push_back(run.site);
        rates_.resize(rates_.size() + size, 0.0);
      }
      double* curve = rates_.data() + place->second * size;
      for (std::size_t i = 0; i < size; ++i) curve[i] += run.rates[i];
    }
    rows_ += block.rows_done;
    progress_.update(rows_, block.csv.next_offset);
    return true;
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<std::string>& sites() const { return sites_; }
  std::span<const double> curve(std::size_t site, std::size_t period) const {
    return std::span<const double>(rates_).subspan((site * job_.periods.size() + period) * job_.levels->size(),
                                                   job_.levels->size());
  }

 private:
  const HazardJob& job_;
  Progress& progress_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> sites_;
  std::vector<double> rates_;
  std::uint64_t rows_ = 0;
  std::optional<std::string> error_;
};

// "FIRST:LAST:COUNT" (log-spaced, as 32-bit reals, so that the levels
// written are the levels used) or a list "L,L,...".
IntensityLevels option_levels(const std::string& text) {
  std::vector<double> levels;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    for (float level : option_reals("--levels", text)) levels.push_back(level);
  } else {
    const std::size_t second = text.find(':', colon + 1);
    if (second == std::string::npos)
      throw CLI::ValidationError("--levels", "\"" + text + "\": expected FIRST:LAST:COUNT or L,L,...");
    const auto [first, last] = option_range("--levels", text.substr(0, second));
    const std::string count_text = text.substr(second + 1);
    unsigned count = 0;
    auto [end, fault] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    if (fault != std::errc() || end != count_text.data() + count_text.size() || count < 1 || count > 10000)
      throw CLI::ValidationError("--levels", "\"" + count_text + "\": the count must be a whole number from 1 to 10000");
    for (float level : log_spaced(first, last, count)) levels.push_back(level);
  }
  Expected<IntensityLevels, HazardError> made = IntensityLevels::make(std::move(levels));
  if (!made) throw CLI::ValidationError("--levels", "\"" + text + "\": " + made.error().message());
  return std::move(*made);
}

std::string uniform_hazard_bound(LevelBound bound) {
  switch (bound) {
    case LevelBound::interpolated: return "interpolated";
    case LevelBound::at_least: return "at_least";
    case LevelBound::at_most: return "at_most";
  }
  return "";
}

int run(const Options& options) {
  HazardJob job;
  job.periods = option_periods("--imt", options.imts);
  job.levels = option_levels(options.levels);
  Expected<Truncation, HazardError> truncation = Truncation::parse(options.truncation);
  if (!truncation) throw CLI::ValidationError("--truncation", "\"" + options.truncation + "\": " + truncation.error().message());
  job.truncation = *truncation;
  job.arbitrary_component = options.sigma == "sigarb";
  const float years = option_real("--years", options.years);
  if (!(years > 0)) throw CLI::ValidationError("--years", "\"" + options.years + "\": must be above 0");
  std::vector<float> return_periods;
  if (!options.uhs.empty()) {
    return_periods = option_reals("--uhs", options.uhs);
    for (float period : return_periods) {
      if (!(period > 0)) throw CLI::ValidationError("--uhs", "\"" + real_text(period) + "\": a return period must be above 0 years");
    }
  }
  const OutputFormat format = options.common.output_format(true);

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  job.table = &*table;
  for (float period : job.periods) {
    if (!find_period_row(*table, period)) {
      report_error(kCommand, missing_period_message(*table, period));
      return kDataFault;
    }
  }

  std::unique_ptr<StreamedInput> input = StreamedInput::open(kCommand, options.ruptures);
  if (!input) return kDataFault;
  job.where = input->where();
  Progress progress(input->size());
  const std::optional<std::string> header_record = input->read_header(kCommand);
  if (!header_record) return kDataFault;
  Expected<ScenarioColumns, std::string> columns = read_scenario_header(*header_record, false);
  if (!columns) {
    report_error(kCommand, job.place(1) + " (the header): " + columns.error());
    return kDataFault;
  }
  job.columns = std::move(*columns);
  const auto find_column = [&](std::string_view name) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t c = 0; c < job.columns.names.size(); ++c) {
      std::string key;
      for (char ch : job.columns.names[c]) {
        if (ch != ' ' && ch != '\t') key += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      }
      if (key == name) found = c;
    }
    return found;
  };
  for (const auto& [name, column] : {std::pair{kSiteColumn, &job.site_column}, std::pair{kRateColumn, &job.rate_column}}) {
    std::optional<std::size_t> found = find_column(name);
    if (!found) {
      report_error(kCommand, job.place(1) + " (the header): no column named " + std::string(name) +
                                 "; a rupture list needs site and rate besides the scenario's inputs");
      return kDataFault;
    }
    *column = *found;
  }

  CurveSink sink(job, progress);
  const auto read_block = [&](HazardBlock& block) { return input->next(block); };
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  run_in_order<HazardBlock>(threads, read_block, [&] { return HazardEvaluator(job); },
                            [&](const HazardBlock& block) { return sink.take(block); });
  if (input->error()) sink.fail(job.place(input->error()->line) + ": " + input->error()->message);
  progress.finish();
  if (sink.error()) {
    report_error(kCommand, *sink.error());
    return kDataFault;
  }

  std::string out;
  if (return_periods.empty()) {
    TableWriter writer(format, {"site", "imt", "level", "rate", "poe"});
    writer.begin(out);
    for (std::size_t site = 0; site < sink.sites().size(); ++site) {
      for (std::size_t p = 0; p < job.periods.size(); ++p) {
        std::span<const double> curve = sink.curve(site, p);
        for (std::size_t i = 0; i < curve.size(); ++i) {
          writer.row(out, {Cell::text(sink.sites()[site]), Cell::real(job.periods[p]),
                           Cell::real(static_cast<float>(job.levels->values()[i])), Cell::real64(curve[i]),
                           Cell::real64(*probability_of_exceedance(curve[i], years))});
        }
      }
    }
    writer.end(out);
  } else {
    TableWriter writer(format, {"site", "imt", "return_period", "level", "bound"});
    writer.begin(out);
    for (std::size_t site = 0; site < sink.sites().size(); ++site) {
      for (std::size_t p = 0; p < job.periods.size(); ++p) {
        for (float period : return_periods) {
          auto level = level_at_rate(*job.levels, sink.curve(site, p), 1.0 / period);
          const std::string bound = uniform_hazard_bound(level->bound);
          // A bound is one of the levels, which are 32-bit reals: written as such.
          const Cell level_cell = level->bound == LevelBound::interpolated ? Cell::real64(level->level)
                                                                           : Cell::real(static_cast<float>(level->level));
          writer.row(out, {Cell::text(sink.sites()[site]), Cell::real(job.periods[p]), Cell::real(period), level_cell,
                           Cell::text(bound)});
        }
      }
    }
    writer.end(out);
  }
  return write_or_report(kCommand, out);
}

}  // namespace

void add_hazard_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "hazard", "Hazard curves or uniform-hazard levels from a rupture list", run);
  command->footer(wrapped(
      "Hazard curves from a CSV of rupture-site rows: a site column (the site's id), a rate column (the rupture's "
      "annual rate) and the scenario's inputs by name, the distances as columns: " +
      scenario_columns_text(false) + "; the periods come from --imt, not from a column. For each row and period the "
      "model gives ln Y and sigma; the annual rate of exceeding each level is the sum over the rows of a site of "
      "rate x P(ln Y > ln level).\n"
      "--truncation: n (the default, 3) cuts epsilon at +-n and renormalises, P = (Phi(n) - Phi(e)) / (2 Phi(n) - 1) "
      "for |e| <= n, 0 above, 1 below; none is 1 - Phi(e); upper:n cuts the upper tail only, P = (Phi(n) - Phi(e)) "
      "/ Phi(n) for e <= n, 0 above.\n"
      "Output, long form, sites in the order they first appear: site, imt (the period), level, rate, poe = "
      "1 - exp(-rate * years). With --uhs: site, imt, return_period, level, bound, the level by log-log "
      "interpolation of the curve at the rate 1 / return period; bound is interpolated, at_most (the curve's "
      "lowest level is already exceeded less often: the answer is lower) or at_least (the highest level, or the "
      "last before the curve falls to 0, is still exceeded more often: the answer is higher). Nothing is written "
      "until every row is read; the output is the same for any number of threads."));
  add_common_options(*command, options->common);
  command->add_option("--ruptures", options->ruptures, "The rupture list CSV, or - for standard input")
      ->type_name("FILE|-")
      ->required();
  command->add_option("--imt", options->imts, "Periods, s (0 PGA, -1 PGV), e.g. 0,0.2,1")
      ->type_name("T[,T...]")
      ->required();
  command->add_option("--levels", options->levels, "Levels, g (cm/s for PGV): FIRST:LAST:COUNT log-spaced, or a list")
      ->type_name("FIRST:LAST:COUNT|L[,L...]")
      ->capture_default_str();
  command->add_option("--truncation", options->truncation, "Epsilon truncation: n, none or upper:n")
      ->type_name("N|none|upper:N")
      ->capture_default_str();
  command->add_option("--sigma", options->sigma, "The standard deviation: sigt or sigarb")
      ->check(CLI::IsMember({"sigt", "sigarb"}))
      ->capture_default_str();
  command->add_option("--years", options->years, "The years of the probability of exceedance")
      ->type_name("YEARS")
      ->capture_default_str();
  command->add_option("--uhs", options->uhs, "Return periods, years: the uniform-hazard levels instead of curves")
      ->type_name("YEARS[,YEARS...]");
  command->add_option("--threads", options->threads, "Worker threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
}

}  // namespace vesk::tool
