// vesk hazard: hazard curves from a CSV of rupture-site rows, each with the
// scenario's inputs (the distances as columns), the site's id and the
// rupture's annual rate. The reading thread cuts the input into blocks of
// whole records; workers evaluate each record at every period and add its
// rate x P over the levels into the block's runs (consecutive rows of one
// site); the sink adds the runs into the sites' curves in input order
// (tool/ordered_pipeline.h). Blocks are cut by bytes, not by threads, so the
// sums, and the output, are the same for any --threads. Memory: the sites'
// curves and a fixed pool of blocks, whatever the number of ruptures.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_reader.h"
#include "tool/hazard_run.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/rupture_file.h"
#include "tool/scenario_blocks.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/site_csv.h"
#include "tool/stop_signals.h"
#include "tool/streamed_input.h"
#include "tool/validity_ranges.h"
#include "vesk/geometry.h"
#include "vesk/hazard.h"
#include "vesk/intensity_measure.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "hazard";
constexpr std::string_view kSiteColumn = "site";
constexpr std::string_view kRateColumn = "rate";

struct Options {
  CommonOptions common;
  HazardOptions hazard;
};

// What every block needs, fixed once the header is read.
struct HazardJob {
  std::string_view command;  // whose messages these are
  const CoefficientTable* table = nullptr;
  std::string where;
  ScenarioColumns columns;
  std::size_t site_column = 0, rate_column = 0;
  std::vector<float> periods;
  std::optional<IntensityLevels> levels;
  Truncation truncation;
  bool arbitrary_component = false;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
  NonFiniteAllowance allowance = NonFiniteAllowance::written;  // for the message refusing such a result
  // The second reading of a deaggregation: each row's Mw, Rrup, rate and,
  // period by period, mu and sigma are kept for the sink, not summed.
  bool deaggregating = false;

  std::size_t row_stride() const { return 3 + 2 * periods.size(); }

  std::size_t curve_size() const { return periods.size() * levels->size(); }
  std::string place(std::uint64_t line) const { return where + ", line " + std::to_string(line); }
};

// Consecutive rows of one site: the sum of their rates x P, period by
// period, each period's levels in a row.
struct SiteRun {
  std::string site;
  std::vector<double> rates;
  std::size_t first_row = 0, end_row = 0;  // the rows of the block's `rows`, when deaggregating
};

struct HazardBlock {
  CsvBlock csv;
  std::size_t first_record = 0;  // 1 for the block that holds the header
  std::vector<SiteRun> runs;     // runs[0, run_count) are this round's; the rest keep their buffers
  std::size_t run_count = 0;
  std::vector<double> rows;  // when deaggregating: Mw, Rrup, rate, then mu, sigma for each period
  std::uint64_t rows_done = 0;
  std::optional<std::string> error;  // with its place; the runs before it are whole
  RangeWarningsByInput warnings;     // of the first reading only
};

// A whole field as a finite number, not negative, with every digit of a
// 64-bit real: rates of 1e-7 and below keep their digits.
std::optional<double> read_rate(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

// A result that is NaN or infinite, unless --allow-nonfinite: what is
// wrong, naming the row of the table.
std::optional<std::string> not_finite_problem(const HazardJob& job, const ModelResult& r, float T) {
  // The finite results, nearly all, need no look at the table's rows.
  if (job.allow_nonfinite || !not_finite_output(r)) return std::nullopt;
  return describe_not_finite(r, find_period_row(*job.table, T), T, job.allowance);
}

// A period's levels in `rates` (periods x levels) made NaN.
void fill_not_a_number(std::span<double> rates, std::size_t period, std::size_t level_count) {
  std::fill_n(rates.begin() + static_cast<std::ptrdiff_t>(period * level_count), level_count,
              std::numeric_limits<double>::quiet_NaN());
}

class HazardEvaluator {
 public:
  explicit HazardEvaluator(const HazardJob& job)
      : job_(job), reader_(job.columns, default_scenario(), job.allow_extreme) {}

  void operator()(HazardBlock& block) {
    block.run_count = 0;
    block.rows_done = 0;
    block.error.reset();
    block.warnings = {};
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
      // The period is that of --imt, each one the table takes: the other inputs are the row's.
      if (!job_.deaggregating) note_outside_range(block.warnings, scenarios_[read], job_.place(place.line));
      const std::string_view site = fields_[job_.site_column];
      if (block.run_count == 0 || block.runs[block.run_count - 1].site != site) {
        if (block.run_count == block.runs.size()) block.runs.emplace_back();
        SiteRun& run = block.runs[block.run_count++];
        run.site.assign(site);
        if (!job_.deaggregating) run.rates.assign(job_.curve_size(), 0.0);
        run.first_row = read;
      }
      block.runs[block.run_count - 1].end_row = read + 1;
      run_of_row_[read] = block.run_count - 1;
    }
    if (!block.error && fault) block.error = job_.place(fault->line) + ": " + fault->message;

    // Period by period, the rows read through the kernel, then each row's
    // rate x P into its run, in row order.
    const std::size_t level_count = job_.levels->size();
    std::size_t good = read;
    results_.resize(read);
    const std::size_t stride = job_.row_stride();
    if (job_.deaggregating) {
      block.rows.resize(read * stride);
      for (std::size_t i = 0; i < read; ++i) {
        block.rows[i * stride] = scenarios_[i].Mw;
        block.rows[i * stride + 1] = scenarios_[i].Rrup;
        block.rows[i * stride + 2] = rates_[i];
      }
    }
    for (std::size_t p = 0; p < job_.periods.size(); ++p) {
      for (std::size_t i = 0; i < read; ++i) scenarios_[i].T = job_.periods[p];
      if (auto failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), read),
                                 std::span<ModelResult>(results_.data(), read))) {
        good = std::min(good, failed->index);
        block.error =
            job_.place(records_[block.first_record + failed->index].line) + ": " + std::string(failed->error.message());
      }
      for (std::size_t i = 0; i < std::min(good, read); ++i) {
        const ModelResult& r = results_[i];
        const double sigma = job_.arbitrary_component ? r.SigArb : r.SigT;
        if (std::optional<std::string> problem = not_finite_problem(job_, r, job_.periods[p])) {
          good = i;
          block.error = job_.place(records_[block.first_record + i].line) + ": " + *problem;
          break;
        }
        if (not_finite_output(r)) {
          // Allowed: the sum it joins has no value.
          if (!job_.deaggregating) fill_not_a_number(block.runs[run_of_row_[i]].rates, p, level_count);
          continue;
        }
        if (job_.deaggregating) {
          block.rows[i * stride + 3 + 2 * p] = std::log(static_cast<double>(r.Y));
          block.rows[i * stride + 4 + 2 * p] = sigma;
          continue;
        }
        std::span<double> curve(block.runs[run_of_row_[i]].rates.data() + p * level_count, level_count);
        if (auto problem = add_exceedance_rates(*job_.levels, std::log(static_cast<double>(r.Y)), sigma, rates_[i],
                                                job_.truncation, curve)) {
          good = i;
          block.error = job_.place(records_[block.first_record + i].line) + ": at period " +
                        period_text(job_.periods[p]) + ", " + problem->message() + " (Y " + real_text(r.Y) +
                        ", sigma " + real_text(static_cast<float>(sigma)) + ")";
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
    add_range_warnings(warnings_, block.warnings);
    rows_ += block.rows_done;
    progress_.update(rows_, block.csv.next_offset);
    return true;
  }
  const RangeWarningsByInput& warnings() const { return warnings_; }
  std::uint64_t rows() const { return rows_; }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<std::string>& sites() const { return sites_; }
  void move_curves(std::vector<std::string>& sites, std::vector<double>& rates) {
    sites = std::move(sites_);
    rates = std::move(rates_);
  }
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
  RangeWarningsByInput warnings_{};
  std::optional<std::string> error_;
};

// The second reading of a deaggregation: each site's and period's
// Deaggregation at its level, fed in input order.
class DeaggregationSink {
 public:
  DeaggregationSink(const HazardJob& job, const CurveSink& curves, std::vector<double> levels,
                    std::vector<Deaggregation> deaggregations)
      : job_(job), curves_(curves), levels_(std::move(levels)), deaggregations_(std::move(deaggregations)) {
    for (std::size_t site = 0; site < curves_.sites().size(); ++site) index_.emplace(curves_.sites()[site], site);
  }

  bool take(const HazardBlock& block) {
    if (block.error) return fail(*block.error);
    const std::size_t stride = job_.row_stride(), periods = job_.periods.size();
    for (std::size_t r = 0; r < block.run_count; ++r) {
      const SiteRun& run = block.runs[r];
      auto site = index_.find(run.site);
      if (site == index_.end())
        return fail(job_.where + ": the site " + run.site + " was not there at the first reading: the file changed");
      for (std::size_t row = run.first_row; row < run.end_row; ++row) {
        const double* values = block.rows.data() + row * stride;
        for (std::size_t p = 0; p < periods; ++p) {
          const std::size_t at = site->second * periods + p;
          if (auto problem = deaggregations_[at].add(values[0], values[1], values[3 + 2 * p], values[4 + 2 * p],
                                                     values[2], levels_[at], job_.truncation))
            return fail(job_.where + ": " + problem->message());
        }
      }
    }
    rows_ += block.rows_done;
    return true;
  }
  std::uint64_t rows() const { return rows_; }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }
  const std::optional<std::string>& error() const { return error_; }
  const Deaggregation& deaggregation(std::size_t site, std::size_t period) const {
    return deaggregations_[site * job_.periods.size() + period];
  }

 private:
  const HazardJob& job_;
  const CurveSink& curves_;
  std::vector<double> levels_;
  std::vector<Deaggregation> deaggregations_;
  std::unordered_map<std::string, std::size_t> index_;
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
      throw CLI::ValidationError("--levels",
                                 "\"" + count_text + "\": the count must be a whole number from 1 to 10000");
    for (float level : log_spaced(first, last, count)) levels.push_back(level);
  }
  Expected<IntensityLevels, HazardError> made = IntensityLevels::make(std::move(levels));
  if (!made) throw CLI::ValidationError("--levels", "\"" + text + "\": " + made.error().message());
  return std::move(*made);
}

// A deaggregation's sites x periods x bins may hold at most this many values.
constexpr std::size_t kMaximumDeaggregationValues = std::size_t{1} << 26;

// Mw 4 to 9, Rrup 0 to 300 km, epsilon -3 to 3, in the widths asked for;
// the end bins take what lies beyond.
DeaggregationBins deaggregation_bins(const HazardOptions& options) {
  const auto count = [](double span, double width) {
    const double bins = std::ceil(span / width);
    return std::isfinite(bins) && bins >= 1 && bins <= 1e6 ? static_cast<std::size_t>(bins) : std::size_t{0};
  };
  return {{4.0, options.magnitude_bin, count(5.0, options.magnitude_bin)},
          {0.0, options.distance_bin, count(300.0, options.distance_bin)},
          {-3.0, options.epsilon_bin, count(6.0, options.epsilon_bin)}};
}

// A level read from a curve: a bound is one of the levels, which are
// 32-bit reals, and is written as such; an interpolated level has 64 bits.
Cell level_cell(const UniformHazardLevel& level) {
  return level.bound == LevelBound::interpolated ? Cell::real64(level.level)
                                                 : Cell::real(static_cast<float>(level.level));
}

// The periods' names in the field's spelling (PGA, SA(0.2)), period by period.
std::vector<std::string> intensity_measure_names(const HazardPlan& plan) {
  std::vector<std::string> names;
  for (float T : plan.periods) names.push_back(intensity_measure_name(T));
  return names;
}

// site, period, imt, level, rate, poe.
std::string curves_table(const HazardResult& result, OutputFormat format) {
  const HazardPlan& plan = result.plan;
  const std::vector<std::string> names = intensity_measure_names(plan);
  TableWriter writer(format, {"site", "period", "imt", "level", "rate", "poe"});
  std::string out;
  writer.begin(out);
  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    for (std::size_t p = 0; p < plan.periods.size(); ++p) {
      std::span<const double> curve = result.curve(site, p);
      for (std::size_t i = 0; i < curve.size(); ++i) {
        writer.row(out,
                   {Cell::text(result.sites[site]), Cell::real(plan.periods[p]), Cell::text(names[p]),
                    Cell::real(static_cast<float>(plan.levels->values()[i])), Cell::real64(curve[i]),
                    Cell::real64(std::isnan(curve[i]) ? curve[i] : *probability_of_exceedance(curve[i], plan.years))});
      }
    }
  }
  writer.end(out);
  return out;
}

// site, period, imt, return_period, level, bound.
std::string uniform_hazard_table(const HazardResult& result, OutputFormat format) {
  const HazardPlan& plan = result.plan;
  const std::vector<std::string> names = intensity_measure_names(plan);
  TableWriter writer(format, {"site", "period", "imt", "return_period", "level", "bound"});
  std::string out;
  writer.begin(out);
  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    for (std::size_t p = 0; p < plan.periods.size(); ++p) {
      for (float period : plan.return_periods) {
        auto level = level_at_rate(*plan.levels, result.curve(site, p), 1.0 / period);
        // A curve with no value (--allow-nonfinite) has no level: nan, bound none.
        const std::string bound = level ? uniform_hazard_bound(level->bound) : "none";
        writer.row(
            out,
            {Cell::text(result.sites[site]), Cell::real(plan.periods[p]), Cell::text(names[p]), Cell::real(period),
             level ? level_cell(*level) : Cell::real64(std::numeric_limits<double>::quiet_NaN()), Cell::text(bound)});
      }
    }
  }
  writer.end(out);
  return out;
}

// Whether a deaggregation of `sites` x `periods` fits in the values it may
// hold; false after saying so.
bool deaggregation_fits(std::string_view command, std::size_t sites, std::size_t periods,
                        const DeaggregationBins& bins) {
  const std::size_t bin_count = bins.magnitude.count * bins.distance.count * bins.epsilon.count;
  if (sites * periods <= kMaximumDeaggregationValues / (bin_count + 4)) return true;
  report_error(command, "a deaggregation of " + std::to_string(sites) + " sites x " + std::to_string(periods) +
                            " periods x " + std::to_string(bin_count) + " bins is more than the " +
                            std::to_string(kMaximumDeaggregationValues) +
                            " values it may hold: fewer sites or wider bins");
  return false;
}

// Each site's and period's level at the deaggregation's return period,
// into `result` and `levels`; false after saying so where a curve has no
// value (a result that was not finite, let through by --allow-nonfinite).
template <typename Curves>
bool read_deaggregation_levels(const HazardJob& job, const std::vector<std::string>& sites, const Curves& curves,
                               HazardResult& result, std::vector<double>& levels) {
  for (std::size_t site = 0; site < sites.size(); ++site) {
    for (std::size_t p = 0; p < job.periods.size(); ++p) {
      auto level = level_at_rate(*job.levels, curves.curve(site, p), 1.0 / result.plan.deaggregation_period);
      if (!level) {
        report_error(job.command, "site " + sites[site] + ", " + intensity_measure_name(job.periods[p]) +
                                      ": the curve has no value (a result that is not finite): no level to "
                                      "deaggregate");
        return false;
      }
      levels.push_back(level->level);
      result.deaggregation_levels.push_back(*level);
    }
  }
  return true;
}

// The second reading of the rupture list: the shares at each curve's level
// into `result`; false after a fault has been reported.
bool deaggregate(HazardJob& job, const CurveSink& sink, const HazardOptions& options, const std::string& header_record,
                 unsigned threads, HazardResult& result) {
  const HazardPlan& plan = result.plan;
  const std::size_t sites = sink.sites().size(), periods = job.periods.size();
  const DeaggregationBins& bins = plan.bins;
  if (!deaggregation_fits(job.command, sites, periods, bins)) return false;
  std::vector<double> levels;
  if (!read_deaggregation_levels(job, sink.sites(), sink, result, levels)) return false;
  // The second reading: the same file, row by row to the same sites.
  std::unique_ptr<StreamedInput> again = StreamedInput::open(job.command, options.ruptures);
  if (!again) return false;
  const std::optional<std::string> header_again = again->read_header(job.command);
  if (!header_again) return false;
  if (*header_again != header_record) {
    report_error(job.command, job.where + ": the header changed between the two readings");
    return false;
  }
  job.deaggregating = true;
  DeaggregationSink deaggregations(job, sink, levels,
                                   std::vector<Deaggregation>(sites * periods, *Deaggregation::make(bins)));
  Progress second_progress(again->size());
  run_in_order<HazardBlock>(
      threads, [&](HazardBlock& block) { return again->next(block); }, [&] { return HazardEvaluator(job); },
      [&](const HazardBlock& block) { return deaggregations.take(block); }, warn_of_fewer_threads(job.command));
  // A stop signal ends the reading early; curves of part of the input are
  // no answer, so nothing is written.
  throw_if_stopped();
  if (again->error()) deaggregations.fail(job.place(again->error()->line) + ": " + again->error()->message);
  if (deaggregations.rows() != sink.rows())
    deaggregations.fail(job.where + ": " + std::to_string(deaggregations.rows()) + " rows at the second reading, " +
                        std::to_string(sink.rows()) + " at the first: the file changed");
  second_progress.finish();
  if (deaggregations.error()) {
    report_error(job.command, *deaggregations.error());
    return false;
  }
  for (std::size_t site = 0; site < sites; ++site) {
    for (std::size_t p = 0; p < periods; ++p) {
      Expected<DeaggregationResult, HazardError> shares = deaggregations.deaggregation(site, p).result();
      // Nothing exceeds the level: no shares to give.
      result.deaggregations.push_back(shares ? std::optional(std::move(*shares)) : std::nullopt);
    }
  }
  return true;
}

std::string deaggregation_table(const HazardResult& result, OutputFormat format) {
  const HazardPlan& plan = result.plan;
  const DeaggregationBins& bins = plan.bins;
  const std::size_t periods = plan.periods.size();
  const std::vector<std::string> names = intensity_measure_names(plan);
  TableWriter writer(
      format, {"site", "period", "imt", "return_period", "level", "bound", "mw_from", "mw_to", "rrup_from", "rrup_to",
               "epsilon_from", "epsilon_to", "share", "mean_mw", "mean_rrup", "mean_epsilon"});
  std::string out;
  writer.begin(out);
  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    for (std::size_t p = 0; p < periods; ++p) {
      const std::optional<DeaggregationResult>& shares = result.deaggregations[site * periods + p];
      if (!shares) continue;
      const UniformHazardLevel& at = result.deaggregation_levels[site * periods + p];
      const std::string bound = uniform_hazard_bound(at.bound);
      for (std::size_t m = 0; m < bins.magnitude.count; ++m) {
        for (std::size_t r = 0; r < bins.distance.count; ++r) {
          for (std::size_t e = 0; e < bins.epsilon.count; ++e) {
            const double share = shares->share(m, r, e);
            if (share == 0) continue;
            writer.row(
                out, {Cell::text(result.sites[site]), Cell::real(plan.periods[p]), Cell::text(names[p]),
                      Cell::real(plan.deaggregation_period), level_cell(at), Cell::text(bound),
                      Cell::real64(bin_edge(bins.magnitude, m, false)), Cell::real64(bin_edge(bins.magnitude, m, true)),
                      Cell::real64(bin_edge(bins.distance, r, false, false)),
                      Cell::real64(bin_edge(bins.distance, r, true, false)),
                      Cell::real64(bin_edge(bins.epsilon, e, false)), Cell::real64(bin_edge(bins.epsilon, e, true)),
                      Cell::real64(share), Cell::real64(shares->mean_magnitude), Cell::real64(shares->mean_distance),
                      Cell::real64(shares->mean_epsilon)});
          }
        }
      }
    }
  }
  writer.end(out);
  return out;
}

// ---- The ruptures and sites form: --ruptures LIST --sites SITES ----

// The sites of --sites, in file order: their ids, positions and own Vs30
// and Z2.5 (else the options').
struct SiteList {
  std::string where;
  std::vector<std::string> ids;
  std::vector<Site> sites;
  std::vector<Scenario> inputs;  // Vs30 and Z25 of each
  std::vector<std::uint64_t> lines;

  std::string place(std::size_t site) const {
    return "site " + ids[site] + " (" + where + ", line " + std::to_string(lines[site]) + ")";
  }
};

struct WholeRecordsBlock {
  CsvBlock csv;
  std::size_t first_record = 0;
};

// The sites' curves and the output they make are held whole: their values
// (sites x periods x levels) are bounded, so that memory is whatever the
// site list's size.
constexpr std::size_t kMaximumCurveValues = std::size_t{1} << 24;

std::optional<SiteList> read_site_list(std::string_view command, const std::string& path,
                                       const SecondaryOptions& site_inputs, std::size_t curve_size) {
  std::unique_ptr<StreamedInput> input = StreamedInput::open(command, path);
  if (!input) return std::nullopt;
  const std::optional<std::string> header = input->read_header(command);
  if (!header) return std::nullopt;
  Expected<SiteColumns, std::string> columns = read_site_header(*header, {&Scenario::Vs30, &Scenario::Z25});
  std::optional<std::size_t> id_column;
  if (columns) {
    for (std::size_t c = 0; c < columns->columns.names.size(); ++c) {
      if (column_key(columns->columns.names[c]) == kSiteColumn) id_column = c;
    }
    if (!id_column)
      columns = unexpected(std::string("no column named site; the sites need their ids in a column site"));
  }
  if (!columns) {
    report_error(command, input->place(1) + " (the header): " + columns.error());
    return std::nullopt;
  }
  SiteList list;
  list.where = input->where();
  const Scenario defaults = site_inputs.scenario();
  SiteRowReader reader(*columns);
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<CsvRecordPlace> records;
  WholeRecordsBlock block;
  while (input->next(block)) {
    const std::optional<CsvReadError> fault = find_records(block.csv, records);
    for (std::size_t r = block.first_record; r < records.size(); ++r) {
      Site site;
      Scenario inputs = defaults;
      const std::string place = input->place(records[r].line);
      if (auto problem = reader.read(block.csv.text(records[r]), site, &inputs)) {
        report_error(command, place + *problem);
        return std::nullopt;
      }
      // The geometry's rule for a site, met once here rather than at every rupture.
      if (auto refused = distances(Rupture{}, site);
          !refused && refused.error().kind == GeometryError::Kind::invalid_site) {
        report_error(command, place + site_fault(*columns, site, refused.error()));
        return std::nullopt;
      }
      const std::string id(reader.fields()[*id_column]);
      if (auto [earlier, added] = seen.try_emplace(id, records[r].line); !added) {
        report_error(command, place + ": the site " + id + " is also on line " + std::to_string(earlier->second) +
                                  "; each site needs an id of its own");
        return std::nullopt;
      }
      if ((list.ids.size() + 1) * curve_size > kMaximumCurveValues) {
        report_error(command, place + ": more than " + std::to_string(kMaximumCurveValues / curve_size) +
                                  " sites, whose curves would hold more than the " +
                                  std::to_string(kMaximumCurveValues) +
                                  " values a run may: fewer sites, periods or levels");
        return std::nullopt;
      }
      list.ids.push_back(id);
      list.sites.push_back(site);
      list.inputs.push_back(inputs);
      list.lines.push_back(records[r].line);
    }
    if (fault) {
      report_error(command, input->place(fault->line) + ": " + fault->message);
      return std::nullopt;
    }
  }
  throw_if_stopped();
  if (input->error()) {
    report_error(command, input->place(input->error()->line) + ": " + input->error()->message);
    return std::nullopt;
  }
  if (list.ids.empty()) {
    report_error(command, list.where + ": no sites after the header");
    return std::nullopt;
  }
  return list;
}

// The sites' curves, summed in place: sites x periods x levels.
class SiteListCurves {
 public:
  SiteListCurves(const HazardJob& job, const SiteList& sites)
      : job_(job), sites_(sites), rates_(sites.ids.size() * job.curve_size(), 0.0) {}
  const std::vector<std::string>& sites() const { return sites_.ids; }
  std::span<double> curve(std::size_t site, std::size_t period) {
    return std::span<double>(rates_).subspan((site * job_.periods.size() + period) * job_.levels->size(),
                                             job_.levels->size());
  }
  std::span<const double> curve(std::size_t site, std::size_t period) const {
    return const_cast<SiteListCurves&>(*this).curve(site, period);
  }
  // The site's curves, period by period.
  std::span<double> site_rates(std::size_t site) {
    return std::span<double>(rates_).subspan(site * job_.curve_size(), job_.curve_size());
  }
  std::vector<double> take_rates() { return std::move(rates_); }

 private:
  const HazardJob& job_;
  const SiteList& sites_;
  std::vector<double> rates_;
};

// A rupture-site pair's fault, kept with its place in rupture-major order
// so that the first one is the same for any --threads.
struct PairFault {
  std::size_t rupture = 0, site = 0;
  std::string message;
};
bool earlier(const PairFault& a, const PairFault& b) {
  return std::pair(a.rupture, a.site) < std::pair(b.rupture, b.site);
}

// Pairs outside an input's validity range, with the first one's place.
struct PairRangeWarning {
  std::uint64_t count = 0;
  std::size_t rupture = 0, site = 0;
  std::string first;
};
using PairRangeWarnings = std::array<PairRangeWarning, kScenarioInputs.size()>;

// A block of ruptures, read whole before the threads take it.
struct RuptureBatch {
  std::vector<Rupture> ruptures;
  std::vector<double> rates;
  std::vector<std::uint64_t> lines;
  std::string where;
  std::string place(std::size_t rupture) const { return where + ", line " + std::to_string(lines[rupture]); }
};

// The curves of a tile of sites at most, so that they stay in a core's own
// cache while every rupture of a batch adds to them.
constexpr std::size_t kTileBytes = std::size_t{256} << 10;

// One thread's share of the sites [first, end): each rupture of a batch
// through the geometry and the kernel at every period, its rate x P added
// into these sites' curves (or their deaggregations). The share goes tile
// by tile, each tile through the batch's ruptures in order, so each site's
// sums run in the list's order whatever the share and the tile. The fault
// kept is the first in rupture-major order: a pair's own comes from its
// first check that fails, then its first period.
class SiteShare {
 public:
  SiteShare(const HazardJob& job, const SiteList& sites, std::size_t first, std::size_t end)
      : job_(job), sites_(sites), first_(first), end_(end) {}

  void add(const RuptureBatch& batch, SiteListCurves& curves, std::vector<Deaggregation>* deaggregations,
           const std::vector<double>* levels) {
    fault_.reset();
    warnings_ = {};
    const std::size_t tile = std::max<std::size_t>(1, kTileBytes / (job_.curve_size() * sizeof(double)));
    const std::size_t most = std::min(tile, end_ - first_);
    scenarios_.resize(most);
    results_.resize(most);
    distances_.resize(most);
    // The ruptures whose pairs with a later tile could still come before a fault found.
    std::size_t ruptures = batch.ruptures.size();
    for (std::size_t tile_first = first_; tile_first < end_; tile_first += tile) {
      const std::size_t count = std::min(tile, end_ - tile_first);
      for (std::size_t r = 0; r < ruptures; ++r) {
        // A stop signal ends the share between ruptures; the run then writes nothing.
        if (stop_signal() != 0) return;
        if (!add_rupture(batch, r, tile_first, count, curves, deaggregations, levels)) {
          ruptures = r;
          break;
        }
      }
    }
  }

  const std::optional<PairFault>& fault() const { return fault_; }
  const PairRangeWarnings& warnings() const { return warnings_; }

 private:
  // Rupture r at the `count` sites from `first`; false after keeping the
  // fault of the first site that has one.
  bool add_rupture(const RuptureBatch& batch, std::size_t r, std::size_t first, std::size_t count,
                   SiteListCurves& curves, std::vector<Deaggregation>* deaggregations,
                   const std::vector<double>* levels) {
    const std::size_t periods = job_.periods.size();
    const Rupture& rupture = batch.ruptures[r];
    // The rupture checked and its frame formed once for all the sites.
    const std::optional<SiteBatchError> unplaced =
        distances(rupture, std::span<const Site>(sites_.sites.data() + first, count),
                  std::span<SiteDistances>(distances_.data(), count));
    std::size_t good = unplaced ? unplaced->index : count;  // the sites before the first fault
    std::string problem = unplaced ? std::string(unplaced->error.rule) : std::string();
    for (std::size_t i = 0; i < good; ++i) {
      Scenario& s = scenarios_[i];
      s = site_scenario(rupture, distances_[i]);
      s.Vs30 = sites_.inputs[first + i].Vs30;
      s.Z25 = sites_.inputs[first + i].Z25;
      s.T = job_.periods.front();
      // The kernel computes whatever it is given: a site's Vs30 of 0 is refused here.
      if (std::optional<ScenarioProblem> refused = check_scenario(s)) {
        good = i, problem = describe_problem(s, *refused);
        break;
      }
      if (std::optional<ExtremeValue> extreme = beyond_physical_limits(s); extreme && !job_.allow_extreme) {
        good = i, problem = describe_extreme(*extreme, s);
        break;
      }
      if (!deaggregations) note_outside_range(r, first + i, s, batch);
    }
    // Period by period over the sites before the first fault found, which
    // a fault of an earlier site at any period takes the place of.
    for (std::size_t p = 0; p < periods; ++p) {
      for (std::size_t i = 0; i < good; ++i) scenarios_[i].T = job_.periods[p];
      if (auto failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), good),
                                 std::span<ModelResult>(results_.data(), good)))
        good = failed->index, problem = std::string(failed->error.message());
      for (std::size_t i = 0; i < good; ++i) {
        const ModelResult& result = results_[i];
        const double mu = std::log(static_cast<double>(result.Y));
        const double sigma = job_.arbitrary_component ? result.SigArb : result.SigT;
        const std::size_t site = first + i;
        if (not_finite_output(result)) {
          if (std::optional<std::string> refused = not_finite_problem(job_, result, job_.periods[p])) {
            good = i, problem = *refused;
            break;
          }
          if (!deaggregations) fill_not_a_number(curves.site_rates(site), p, job_.levels->size());
          continue;
        }
        std::optional<HazardError> refused;
        if (deaggregations) {
          const std::size_t at = site * periods + p;
          refused = (*deaggregations)[at].add(scenarios_[i].Mw, scenarios_[i].Rrup, mu, sigma, batch.rates[r],
                                              (*levels)[at], job_.truncation);
        } else {
          refused =
              add_exceedance_rates(*job_.levels, mu, sigma, batch.rates[r], job_.truncation, curves.curve(site, p));
        }
        if (refused) {
          good = i, problem = "at period " + period_text(job_.periods[p]) + ", " + refused->message() + " (Y " +
                              real_text(result.Y) + ", sigma " + real_text(static_cast<float>(sigma)) + ")";
          break;
        }
      }
    }
    if (good == count) return true;
    fail(r, first + good, batch, problem);
    return false;
  }

  void fail(std::size_t rupture, std::size_t site, const RuptureBatch& batch, const std::string& problem) {
    fault_ = PairFault{rupture, site, batch.place(rupture) + ", " + sites_.place(site) + ": " + problem};
  }
  void note_outside_range(std::size_t rupture, std::size_t site, const Scenario& s, const RuptureBatch& batch) {
    const ScenarioInput* input = outside_validity_range(s);
    if (!input) return;
    PairRangeWarning& warning = warnings_[static_cast<std::size_t>(input - kScenarioInputs.data())];
    // The tiles meet the pairs out of rupture-major order: the earliest is kept.
    if (warning.count++ == 0 || std::pair(rupture, site) < std::pair(warning.rupture, warning.site)) {
      warning.rupture = rupture, warning.site = site;
      warning.first = batch.place(rupture) + ", " + sites_.place(site) + ": " + describe_outside(*input, s);
    }
  }

  const HazardJob& job_;
  const SiteList& sites_;
  std::size_t first_, end_;
  std::vector<SiteDistances> distances_;
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
  std::optional<PairFault> fault_;
  PairRangeWarnings warnings_;
};

// Runs `part(k)` for every k below `parts`, on a thread each but the last,
// which the calling thread takes; a part whose thread the system does not
// start is run by the calling thread too, so every part runs once. What a
// part throws (out of memory) is thrown here once all have ended.
template <typename Part>
void run_parts(std::string_view command, std::size_t parts, Part part, bool& warned) {
  std::vector<std::exception_ptr> failures(parts);
  const auto guarded = [&](std::size_t k) {
    try {
      part(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    std::vector<std::size_t> left;
    for (std::size_t k = 0; k + 1 < parts; ++k) {
      try {
        threads.emplace_back([&guarded, k] { guarded(k); });
      } catch (const std::system_error& error) {
        if (!warned) {
          report_warning(command, "cannot start " + std::to_string(parts) + " threads: " + error.code().message() +
                                      "; going on with fewer");
          warned = true;
        }
        left.push_back(k);
      }
    }
    if (parts > 0) guarded(parts - 1);
    for (std::size_t k : left) guarded(k);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// The rupture list through the sites' shares, block by block; into the
// curves, or with `deaggregations` into them. The number of ruptures read,
// or nothing after a fault has been reported.
std::optional<std::uint64_t> add_rupture_list(const HazardJob& job, const HazardOptions& options, const SiteList& sites,
                                              SiteListCurves& curves, std::vector<Deaggregation>* deaggregations,
                                              const std::vector<double>* levels) {
  std::unique_ptr<StreamedInput> input = StreamedInput::open(job.command, options.ruptures);
  if (!input) return std::nullopt;
  const std::optional<std::string> header = input->read_header(job.command);
  if (!header) return std::nullopt;
  Expected<RuptureListColumns, std::string> columns = read_rupture_list_header(*header);
  if (!columns) {
    report_error(job.command, input->place(1) + " (the header): " + columns.error());
    return std::nullopt;
  }
  const std::size_t parts = std::min<std::size_t>(worker_threads(options.threads), sites.ids.size());
  std::vector<SiteShare> shares;
  for (std::size_t k = 0; k < parts; ++k)
    shares.emplace_back(job, sites, sites.ids.size() * k / parts, sites.ids.size() * (k + 1) / parts);
  RuptureListReader reader(*columns);
  RuptureBatch batch;
  batch.where = input->where();
  std::vector<CsvRecordPlace> records;
  WholeRecordsBlock block;
  Progress progress(input->size());
  PairRangeWarnings warnings{};
  std::uint64_t count = 0;
  bool warned = false;
  while (input->next(block)) {
    std::optional<std::string> error;
    const std::optional<CsvReadError> fault = find_records(block.csv, records);
    batch.ruptures.clear(), batch.rates.clear(), batch.lines.clear();
    for (std::size_t r = block.first_record; r < records.size(); ++r) {
      Rupture rupture;
      double rate = 0;
      if (auto problem = reader.read(block.csv.text(records[r]), rupture, rate)) {
        error = input->place(records[r].line) + *problem;
        break;
      }
      batch.ruptures.push_back(rupture), batch.rates.push_back(rate), batch.lines.push_back(records[r].line);
    }
    if (!error && fault) error = input->place(fault->line) + ": " + fault->message;
    run_parts(
        job.command, parts, [&](std::size_t k) { shares[k].add(batch, curves, deaggregations, levels); }, warned);
    throw_if_stopped();
    // The first fault in the list's order: a pair's comes before the
    // reading's, which ended the batch.
    const PairFault* first = nullptr;
    for (const SiteShare& share : shares) {
      if (share.fault() && (!first || earlier(*share.fault(), *first))) first = &*share.fault();
    }
    if (first) error = first->message;
    if (error) {
      report_error(job.command, *error);
      return std::nullopt;
    }
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      const PairRangeWarning* first_warning = nullptr;
      std::uint64_t block_count = 0;
      for (const SiteShare& share : shares) {
        const PairRangeWarning& w = share.warnings()[i];
        if (w.count == 0) continue;
        block_count += w.count;
        if (!first_warning || std::pair(w.rupture, w.site) < std::pair(first_warning->rupture, first_warning->site))
          first_warning = &w;
      }
      if (block_count == 0) continue;
      if (warnings[i].count == 0) warnings[i].first = first_warning->first;
      warnings[i].count += block_count;
    }
    count += batch.ruptures.size();
    progress.update(count, block.csv.next_offset);
  }
  // A stop signal ends the reading early; curves of part of the list are
  // no answer, so nothing is written.
  throw_if_stopped();
  if (input->error()) {
    report_error(job.command, input->place(input->error()->line) + ": " + input->error()->message);
    return std::nullopt;
  }
  progress.finish();
  if (!deaggregations) {
    RangeWarningsByInput reported{};
    for (std::size_t i = 0; i < warnings.size(); ++i) reported[i] = {warnings[i].count, warnings[i].first};
    report_range_warnings(job.command, reported);
  }
  return count;
}

// The curves (and with --deagg the second reading) of the rupture list at
// the sites of --sites; nothing after a fault has been reported.
std::optional<HazardResult> compute_at_sites(const HazardJob& job, const HazardOptions& options, HazardPlan plan,
                                             std::vector<bool> interpolated) {
  std::optional<SiteList> sites = read_site_list(job.command, options.sites, options.site_inputs, job.curve_size());
  if (!sites) return std::nullopt;
  SiteListCurves curves(job, *sites);
  std::optional<std::uint64_t> ruptures = add_rupture_list(job, options, *sites, curves, nullptr, nullptr);
  if (!ruptures) return std::nullopt;
  HazardResult result;
  result.plan = std::move(plan);
  result.interpolated = std::move(interpolated);
  if (result.plan.deaggregation_period > 0) {
    const std::size_t periods = job.periods.size();
    if (!deaggregation_fits(job.command, sites->ids.size(), periods, result.plan.bins)) return std::nullopt;
    std::vector<double> levels;
    if (!read_deaggregation_levels(job, sites->ids, curves, result, levels)) return std::nullopt;
    std::vector<Deaggregation> deaggregations(levels.size(), *Deaggregation::make(result.plan.bins));
    // The second reading: the same list, rupture by rupture to the same sites.
    std::optional<std::uint64_t> again = add_rupture_list(job, options, *sites, curves, &deaggregations, &levels);
    if (!again) return std::nullopt;
    if (*again != *ruptures) {
      report_error(job.command, options.ruptures + ": " + std::to_string(*again) + " ruptures at the second reading, " +
                                    std::to_string(*ruptures) + " at the first: the file changed");
      return std::nullopt;
    }
    for (const Deaggregation& deaggregation : deaggregations) {
      Expected<DeaggregationResult, HazardError> shares = deaggregation.result();
      // Nothing exceeds the level: no shares to give.
      result.deaggregations.push_back(shares ? std::optional(std::move(*shares)) : std::nullopt);
    }
  }
  result.sites = sites->ids;
  result.rates = curves.take_rates();
  return result;
}

int run(const Options& options) {
  HazardPlan plan = plan_hazard(options.hazard);
  const OutputFormat format = options.common.output_format(true);
  std::optional<HazardResult> result =
      compute_hazard(kCommand, options.common.coefficient_file, options.hazard, std::move(plan));
  if (!result) return kDataFault;
  return write_or_report(kCommand, hazard_table(*result, format));
}

}  // namespace

std::string hazard_table(const HazardResult& result, OutputFormat format) {
  return result.plan.deaggregation_period > 0 ? deaggregation_table(result, format)
         : result.plan.return_periods.empty() ? curves_table(result, format)
                                              : uniform_hazard_table(result, format);
}

std::string uniform_hazard_bound(LevelBound bound) {
  switch (bound) {
    case LevelBound::interpolated: return "interpolated";
    case LevelBound::at_least: return "at_least";
    case LevelBound::at_most: return "at_most";
  }
  return "";
}

double bin_edge(const BinAxis& axis, std::size_t bin, bool upper, bool open_below) {
  if (!upper && bin == 0 && open_below) return -HUGE_VAL;
  if (upper && bin + 1 == axis.count) return HUGE_VAL;
  return axis.first_edge + axis.width * static_cast<double>(bin + (upper ? 1 : 0));
}

std::string hazard_footer() {
  return wrapped(
      "Hazard curves from a CSV of rupture-site rows: a site column (the site's id), a rate column (the rupture's "
      "annual rate) and the scenario's inputs by name, the distances as columns: " +
      scenario_columns_text(false) +
      "; the periods come from --imt, not from a column (one between two of the "
      "table's is interpolated, with a note, unless --exact-periods). For each row and period the "
      "model gives ln Y and sigma; the annual rate of exceeding each level is the sum over the rows of a site of "
      "rate x P(ln Y > ln level).\n"
      "--truncation: n (the default, 3) cuts epsilon at +-n and renormalises, P = (Phi(n) - Phi(e)) / (2 Phi(n) - 1) "
      "for |e| <= n, 0 above, 1 below; none is 1 - Phi(e); upper:n cuts the upper tail only, P = (Phi(n) - Phi(e)) "
      "/ Phi(n) for e <= n, 0 above.\n"
      "The header is read as vesk scenarios reads it (fields split at commas only), with its notes on standard error (--quiet silences them); a "
      "value beyond any physical meaning is refused unless --allow-extreme, a result that is NaN or infinite unless "
      "--allow-nonfinite (its curve is then nan; with --uhs its level nan, bound none; --deagg refuses it).\n"
      "Output, long form, sites in the order they first appear: site, period (seconds; 0, -1, -2 for PGA, PGV, PGD), "
      "imt (its name: PGA, SA(0.2)), level, rate, poe = "
      "1 - exp(-rate * years). With --uhs: site, period, imt, return_period, level, bound, the level by log-log "
      "interpolation of the curve at the rate 1 / return period; bound is interpolated, at_most (the curve's "
      "lowest level is already exceeded less often: the answer is lower) or at_least (the highest level, or the "
      "last before the curve falls to 0, is still exceeded more often: the answer is higher).\n"
      "With --deagg: the level of each curve at that return period (as --uhs finds it) and the shares of its rate "
      "by Mw, Rrup and epsilon (the rupture's epsilon at the level) in bins of --mw-bin from Mw 4 to 9, --rrup-bin "
      "from 0 to 300 km and --epsilon-bin from -3 to 3, the end bins open (inf, -inf), only shares above 0, with "
      "the mean Mw, Rrup and epsilon; it reads the rupture list twice. Nothing is written "
      "until every row is read; the output is the same for any number of threads.\n"
      "With --sites SITES: --ruptures is a rupture list instead, one rupture a row with the columns " +
      rupture_fields_text() +
      " (as the rupture file of vesk distances names them) and rate, as vesk ruptures "
      "writes it; the sites have the columns site (an id, once each), lon and lat, and vs30 and z25 where a site has "
      "its own, else --vs30 and --z25. Each rupture's distances to each site come from the geometry, as vesk "
      "distances computes them; the ruptures are streamed, the threads take shares of the sites, and sites are "
      "written in the order of their file.");
}

HazardPlan plan_hazard(const HazardOptions& options) {
  HazardPlan plan;
  plan.periods = option_periods("--imt", options.imts);
  plan.levels = option_levels(options.levels);
  Expected<Truncation, HazardError> truncation = Truncation::parse(options.truncation);
  if (!truncation)
    throw CLI::ValidationError("--truncation", "\"" + options.truncation + "\": " + truncation.error().message());
  plan.truncation = *truncation;
  plan.arbitrary_component = options.sigma == "sigarb";
  if (options.sites.empty()) {
    for (float Scenario::*field : {&Scenario::Vs30, &Scenario::Z25}) {
      const ScenarioInput& input = scenario_input(field);
      if (options.site_inputs.given[static_cast<std::size_t>(&input - kScenarioInputs.data())])
        throw CLI::ValidationError("--" + std::string(input.column),
                                   "is for the sites of --sites; a rupture-site row has its own");
    }
  } else if (options.sites == "-" && options.ruptures == "-") {
    throw CLI::ValidationError("--sites", "standard input can be one of --sites and --ruptures, not both");
  }
  plan.years = option_real("--years", options.years);
  if (!(plan.years > 0)) throw CLI::ValidationError("--years", "\"" + options.years + "\": must be above 0");
  if (!options.uhs.empty()) {
    plan.return_periods = option_reals("--uhs", options.uhs);
    for (float period : plan.return_periods) {
      if (!(period > 0))
        throw CLI::ValidationError("--uhs", "\"" + real_text(period) + "\": a return period must be above 0 years");
    }
  }
  if (!options.deaggregation.empty()) {
    plan.deaggregation_period = option_real("--deagg", options.deaggregation);
    if (!(plan.deaggregation_period > 0))
      throw CLI::ValidationError("--deagg", "\"" + options.deaggregation + "\": a return period must be above 0 years");
    if (options.ruptures == "-")
      throw CLI::ValidationError("--deagg", "reads the rupture list twice: give it as a file, not standard input");
    plan.bins = deaggregation_bins(options);
    Expected<Deaggregation, HazardError> made = Deaggregation::make(plan.bins);
    if (!made) {
      const std::string_view parameter = made.error().parameter;
      throw CLI::ValidationError(parameter == "distance bins"  ? "--rrup-bin"
                                 : parameter == "epsilon bins" ? "--epsilon-bin"
                                                               : "--mw-bin",
                                 made.error().message());
    }
  }
  return plan;
}

std::optional<HazardResult> compute_hazard(std::string_view command, const std::string& coefficient_file,
                                           const HazardOptions& options, HazardPlan plan,
                                           NonFiniteAllowance allowance) {
  HazardJob job;
  job.command = command;
  job.periods = plan.periods;
  job.levels = plan.levels;
  job.truncation = plan.truncation;
  job.arbitrary_component = plan.arbitrary_component;
  job.allow_extreme = options.allow_extreme;
  job.allow_nonfinite = options.allow_nonfinite;
  job.allowance = plan.deaggregation_period > 0 ? NonFiniteAllowance::refused_all_the_same : allowance;

  std::optional<CoefficientTable> table = load_coefficients(command, coefficient_file);
  if (!table) return std::nullopt;
  job.table = &*table;
  std::optional<std::vector<bool>> interpolated_periods =
      interpolated_table_periods(command, *table, job.periods, options.exact_periods);
  if (!interpolated_periods) return std::nullopt;
  if (!options.sites.empty()) return compute_at_sites(job, options, std::move(plan), std::move(*interpolated_periods));

  std::unique_ptr<StreamedInput> input = StreamedInput::open(command, options.ruptures);
  if (!input) return std::nullopt;
  job.where = input->where();
  Progress progress(input->size());
  const std::optional<std::string> header_record = input->read_header(command);
  if (!header_record) return std::nullopt;
  HeaderReading reading;
  reading.delimiter = ',';  // the rows are split at commas below
  reading.period_column = false;
  Expected<ScenarioColumns, std::string> columns = read_scenario_header(*header_record, reading);
  if (!columns) {
    report_error(command, job.place(1) + " (the header): " + columns.error());
    return std::nullopt;
  }
  report_header_notes(command, job.where, *columns);
  job.columns = std::move(*columns);
  for (const auto& [name, column] :
       {std::pair{kSiteColumn, &job.site_column}, std::pair{kRateColumn, &job.rate_column}}) {
    std::optional<std::size_t> found = find_named_column(job.columns, name);
    if (!found) {
      report_error(command, job.place(1) + " (the header): no column named " + std::string(name) +
                                "; a rupture list needs site and rate besides the scenario's inputs");
      return std::nullopt;
    }
    *column = *found;
  }

  CurveSink sink(job, progress);
  const auto read_block = [&](HazardBlock& block) { return input->next(block); };
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  run_in_order<HazardBlock>(
      threads, read_block, [&] { return HazardEvaluator(job); },
      [&](const HazardBlock& block) { return sink.take(block); }, warn_of_fewer_threads(command));
  throw_if_stopped();
  if (input->error()) sink.fail(job.place(input->error()->line) + ": " + input->error()->message);
  progress.finish();
  report_range_warnings(command, sink.warnings());
  if (sink.error()) {
    report_error(command, *sink.error());
    return std::nullopt;
  }

  HazardResult result;
  result.plan = std::move(plan);
  result.interpolated = std::move(*interpolated_periods);
  if (result.plan.deaggregation_period > 0 && !deaggregate(job, sink, options, *header_record, threads, result))
    return std::nullopt;
  sink.move_curves(result.sites, result.rates);
  return result;
}

void add_hazard_options(CLI::App& command, HazardOptions& options, HazardOutputs outputs) {
  command.add_option("--ruptures", options.ruptures, "The rupture list CSV, or - for standard input")
      ->type_name("FILE|-")
      ->required();
  command
      .add_option("--sites", options.sites,
                  "The sites' CSV (site, lon, lat, and vs30 and z25 where a site has its own): --ruptures is "
                  "then a rupture list")
      ->type_name("SITES|-");
  add_input_options(command, options.site_inputs, {&Scenario::Vs30, &Scenario::Z25});
  command.add_option("--imt", options.imts, "Periods: seconds, SA(T), PGA, PGV or PGD, e.g. PGA,0.2,SA(1.0)")
      ->type_name("T[,T...]")
      ->required();
  add_exact_periods_option(command, options.exact_periods);
  command.add_option("--levels", options.levels, "Levels, g (cm/s for PGV): FIRST:LAST:COUNT log-spaced, or a list")
      ->type_name("FIRST:LAST:COUNT|L[,L...]")
      ->capture_default_str();
  command.add_option("--truncation", options.truncation, "Epsilon truncation: n, none or upper:n")
      ->type_name("N|none|upper:N")
      ->capture_default_str();
  command.add_option("--sigma", options.sigma, "The standard deviation: sigt or sigarb")
      ->check(CLI::IsMember({"sigt", "sigarb"}))
      ->capture_default_str();
  command.add_option("--years", options.years, "The years of the probability of exceedance")
      ->type_name("YEARS")
      ->capture_default_str();
  if (outputs == HazardOutputs::any) {
    command.add_option("--uhs", options.uhs, "Return periods, years: the uniform-hazard levels instead of curves")
        ->type_name("YEARS[,YEARS...]");
  } else if (outputs == HazardOutputs::uniform_hazard) {
    options.uhs = "475,2475";
    command.add_option("--uhs", options.uhs, "Return periods, years: a spectrum for each")
        ->type_name("YEARS[,YEARS...]")
        ->capture_default_str();
  }
  if (outputs == HazardOutputs::any) {
    command
        .add_option("--deagg", options.deaggregation,
                    "A return period, years: the deaggregation of the level there instead of curves")
        ->type_name("YEARS")
        ->excludes("--uhs");
  } else if (outputs == HazardOutputs::deaggregation) {
    options.deaggregation = "2475";
    command.add_option("--deagg", options.deaggregation, "A return period, years: the level deaggregated")
        ->type_name("YEARS")
        ->capture_default_str();
  }
  if (outputs == HazardOutputs::any || outputs == HazardOutputs::deaggregation) {
    command.add_option("--mw-bin", options.magnitude_bin, "The deaggregation's magnitude bin width")
        ->capture_default_str();
    command.add_option("--rrup-bin", options.distance_bin, "The deaggregation's Rrup bin width, km")
        ->capture_default_str();
    command.add_option("--epsilon-bin", options.epsilon_bin, "The deaggregation's epsilon bin width")
        ->capture_default_str();
  }
  command.add_option("--threads", options.threads, "Worker threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  add_allow_extreme_option(command, options.allow_extreme);
  // The curves alone and the uniform-hazard levels are outputs of figures only.
  add_allow_nonfinite_option(command, options.allow_nonfinite,
                             outputs == HazardOutputs::curves || outputs == HazardOutputs::uniform_hazard
                                 ? NonFiniteAllowance::left_out_of_figure
                                 : NonFiniteAllowance::written);
}

void add_hazard_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "hazard", "Hazard curves or uniform-hazard levels from a rupture list", run);
  command->footer(hazard_footer());
  add_common_options(*command, options->common);
  add_hazard_options(*command, options->hazard, HazardOutputs::any);
}

}  // namespace vesk::tool
