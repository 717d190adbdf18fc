// vesk map: the model for one earthquake over a grid of sites, or over the
// sites of a CSV file: each point's distances from the rupture, then the
// median and sigmas there. The grid's points are made as CSV text in blocks
// on the reading thread and go through the same workers as a file's sites
// (tool/site_blocks.h), so memory stays flat however large the grid.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_input.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/rupture_file.h"
#include "tool/scenario_options.h"
#include "tool/site_blocks.h"
#include "tool/validity_ranges.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "map";

struct Options {
  CommonOptions common;
  std::string rupture_file;
  // Exactly one of the two is given; run refuses both and neither.
  std::optional<std::string> grid, sites;
  std::string period;
  SecondaryOptions site_inputs;
  unsigned threads = 0;
  bool exact_periods = false;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

// The grid's points as CSV records "lon,lat", a block at a time: rows of
// constant latitude from LAT0 to LAT1, each from LON0 to LON1. The first
// block begins with the header record.
class GridPoints {
 public:
  GridPoints(EvenlySpaced lon, EvenlySpaced lat) : lon_(lon), lat_(lat) {}

  std::uint64_t size() const { return lon_.count * lat_.count; }

  // Fills the block with the next points and returns false, leaving it untouched, once all are
  // given. A grid of 100 by 50 comes as two blocks, of 4096 and 904 points.
  bool next(ScenarioBlock& block) {
    if (next_ == size()) return false;
    std::string& text = block.csv.bytes;
    text.clear();
    // Record 0 of the first block is the header, so its sites start at record 1; later blocks hold
    // sites alone.
    block.first_record = next_ == 0 ? 1 : 0;
    block.csv.first_line = next_ == 0 ? 1 : next_ + 2;
    if (next_ == 0) text = "lon,lat\n";
    const std::uint64_t end = std::min(size(), next_ + kPointsPerBlock);
    for (; next_ < end; ++next_) {
      // Longitude runs fastest. With 3 longitudes, point 4 has longitude index 1 (4 % 3) and
      // latitude index 1 (4 / 3).
      append_real(text, lon_.at(next_ % lon_.count));
      text += ',';
      append_real(text, lat_.at(next_ / lon_.count));
      text += '\n';
    }
    // Progress is counted in points here, the same unit as the size() that run hands to
    // stream_blocks as the total.
    block.csv.next_offset = next_;
    return true;
  }

 private:
  static constexpr std::uint64_t kPointsPerBlock = 4096;
  EvenlySpaced lon_, lat_;
  std::uint64_t next_ = 0;
};

int run(const Options& options) {
  // Equal means both or neither. The check is made here because the two options are declared
  // independently, and it comes before any file is opened.
  if (options.grid.has_value() == options.sites.has_value()) {
    throw CLI::ValidationError("--grid", "give the map's points as --grid or as --sites, one of them");
  }
  std::optional<GridPoints> grid;
  if (options.grid) {
    const GridAxes axes = option_grid(*options.grid);
    grid.emplace(axes.lon, axes.lat);
  }
  Expected<MapRupture, std::string> map =
      read_map_rupture(options.rupture_file, options.period, options.site_inputs.scenario());
  if (!map) {
    report_error(kCommand, map.error());
    return kDataFault;
  }
  // Looks at the scenario common to the whole map, so an extreme value there stops the run once,
  // before the header is written.
  if (std::optional<ExtremeValue> extreme = beyond_physical_limits(map->site); extreme && !options.allow_extreme) {
    report_error(kCommand, "the map's scenario is refused: " + describe_extreme(*extreme, map->site));
    return kDataFault;
  }
  // The job holds pointers to the rupture and, further down, to the table. Both are locals of run
  // and stay in place until stream_blocks has returned.
  SiteJob job{&map->rupture, options.common.output_format(true), "the grid"};
  job.allow_extreme = options.allow_extreme;
  job.allow_nonfinite = options.allow_nonfinite;
  // Starts from the site inputs of the options rather than from map->site, and takes only the
  // period from the latter.
  job.inputs = options.site_inputs.scenario();
  job.inputs.T = map->site.T;
  job.grid = grid.has_value();

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  job.periods = period_rule(options.exact_periods);
  // Only success matters here; the rows found are dropped. A period the table cannot give is thus
  // reported once and before any output, not at the points.
  if (Expected<PeriodRows, EvaluationError> rows = find_period_rows(*table, job.inputs.T, job.periods); !rows) {
    report_error(kCommand, evaluation_error_message(*table, job.inputs.T, rows.error()));
    return kDataFault;
  }
  job.table = &*table;

  // Stays null for a grid, and is passed on as null to stream_blocks.
  std::unique_ptr<StreamedInput> input;
  // Must name the same columns in the same order as the header GridPoints writes, since the
  // columns read from it are used on the grid's records.
  std::string header_record = "lon,lat";
  if (!grid) {
    input = StreamedInput::open(kCommand, *options.sites);
    if (!input) return kDataFault;
    const std::optional<std::string> header = input->read_header(kCommand);
    if (!header) return kDataFault;
    job.where = input->where();
    header_record = *header;
  }
  Expected<SiteColumns, std::string> columns = read_site_header(header_record, {&Scenario::Vs30, &Scenario::Z25});
  if (!columns) {
    report_error(kCommand, job.where + ", line 1 (the header): " + columns.error());
    return kDataFault;
  }
  job.columns = std::move(*columns);
  std::string header;
  write_site_header(header, job, header_record);
  // Written before the workers start, so it precedes every block of results; if the write fails,
  // no point is evaluated.
  if (int status = write_or_report(kCommand, header); status != kSuccess) return status;

  // The first function makes a worker from the finished job, which is captured by reference and
  // must not change from here on. The second draws the next block from whichever source was given;
  // the grid keeps its position between calls.
  return stream_blocks(
      kCommand, input.get(), options.threads, [&] { return SiteBlockWorker(job); },
      [&](ScenarioBlock& block) { return grid ? grid->next(block) : input->next(block); },
      grid ? grid->size() : input->size());
}

}  // namespace

void add_map_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "map", "The model for one rupture over a grid of sites", run);
  command->footer(wrapped(
      "The median and sigmas of one period for the earthquake of --rupture (see vesk distances --help for the "
      "file) at every point of a grid, or at every site of a CSV file.\n"
      "--grid LON0:LON1:N,LAT0:LAT1:M: N longitudes from LON0 to LON1 and M latitudes from LAT0 to LAT1 (degrees on "
      "WGS84), evenly spaced with the ends exact; rows of constant latitude from LAT0, each from LON0. Output: lon, "
      "lat, rrup, rjb, rx (km), vs30, z25, imt, y, sigma, tau, sigt, sigarb, interpolated.\n"
      "--sites SITES.csv: the map's points are the file's sites (columns lon and lat, and vs30 and z25 where a site "
      "has its own; other columns pass through), in file order. Output: the site's columns, rrup, rjb, rx, vs30 and "
      "z25 unless the file has them, then the results.\n"
      "A period between two of the table's is interpolated (column interpolated 1, and a note) unless "
      "--exact-periods.\n"
      "A site without its own Vs30 or Z2.5 takes --vs30 and --z25. The points are evaluated on --threads worker "
      "threads and written in order; memory stays flat however many points. Mw, Frv, Fnm, Ztor and Dip are the "
      "rupture's.\n" +
      ranges_footer_text() + "\nA result that is NaN or infinite is refused unless --allow-nonfinite."));
  command->add_option("--rupture", options->rupture_file, "The rupture: a JSON file")->required()->type_name("FILE");
  // Neither this nor --sites is marked required, since each is valid only without the other; run
  // enforces that.
  command->add_option("--grid", options->grid, "The grid of sites: longitudes, then latitudes")
      ->type_name("LON0:LON1:N,LAT0:LAT1:M");
  command->add_option("--sites", options->sites, "The sites: a CSV file with lon and lat, or - for standard input")
      ->type_name("SITES.csv");
  command->add_option("--period", options->period, "Period: seconds, SA(T), PGA, PGV or PGD")
      ->required()
      ->type_name("T");
  // Only these two are offered, as the rest of the scenario comes from the rupture and the period.
  add_input_options(*command, options->site_inputs, {&Scenario::Vs30, &Scenario::Z25});
  add_common_options(*command, options->common);
  add_threads_option(*command, options->threads);
  add_exact_periods_option(*command, options->exact_periods);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
}

}  // namespace vesk::tool
