// vesk distances: each site of a CSV file with its distances from a
// rupture and the rupture's inputs of the model, one output row per input
// row in input order, ready for `vesk scenarios`. The sites stream through
// worker threads in blocks (tool/site_blocks.h, tool/ordered_pipeline.h).
#include <memory>
#include "tool/coefficient_loading.h"
#include "tool/command.h"

#include "tool/csv_input.h"
#include "tool/ordered_pipeline.h"
#include "tool/rupture_file.h"
#include "tool/site_blocks.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "distances";

// The parser writes into these fields after add_distances_command has returned; the initial values
// are what run sees for options left out.
struct Options {
  CommonOptions common;
  std::string rupture_file;
  std::string input = "-";
  unsigned threads = 0;
};

// Everything that can fail for the whole input comes first: the rupture, the input, its header. No
// output is written until all three are good, so a bad rupture file leaves standard output empty.
int run(const Options& options) {
  Expected<Rupture, std::string> rupture = read_rupture_file(options.rupture_file);
  if (!rupture) {
    report_error(kCommand, rupture.error());
    return kDataFault;
  }
  // This and read_header get the command's name, and run adds no message of its own when they give
  // nothing.
  std::unique_ptr<StreamedInput> input = StreamedInput::open(kCommand, options.input);
  if (!input) return kDataFault;
  const std::optional<std::string> header_record = input->read_header(kCommand);
  if (!header_record) return kDataFault;
  // A site's Vs30, Z2.5 and period pass through for `vesk scenarios`; the
  // other inputs are this command's own.
  Expected<SiteColumns, std::string> columns =
      read_site_header(*header_record, {&Scenario::Vs30, &Scenario::Z25, &Scenario::T});
  if (!columns) {
    report_error(kCommand, input->place(1) + " (the header): " + columns.error());
    return kDataFault;
  }
  // The job holds a pointer into rupture, which must therefore outlive the workers, and takes over
  // the columns, so columns is spent from here on.
  SiteJob job{&*rupture, options.common.output_format(true), input->where(), std::move(*columns)};
  std::string header;
  write_site_header(header, job, *header_record);
  // The header must go out before the first block of rows; if it cannot be written, no site is
  // computed.
  if (int status = write_or_report(kCommand, header); status != kSuccess) return status;

  // Each worker is built from the same job, captured by reference; it lives in this frame until
  // stream_blocks returns the exit status.
  return stream_blocks(kCommand, *input, options.threads, [&] { return SiteBlockWorker(job); });
}

}  // namespace

void add_distances_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "distances", "The distances of the sites of a CSV file from a rupture", run);
  // wrapped breaks this at its default width, so the literals need no line breaks of their own;
  // each \n in them starts a new paragraph.
  command->footer(wrapped(
      "Each site of a CSV file (columns lon and lat, degrees on WGS84, in any case and any order; other columns pass "
      "through unchanged) with its distances from the rupture of --rupture: rrup (the closest distance to the "
      "rupture plane, km), rjb (the closest horizontal distance to its projection on the surface, 0 over it) and rx "
      "(the horizontal distance from the line of the top edge, across strike, positive on the hanging wall), then "
      "the rupture's mw, frv, fnm, ztor and dip. One output row per input row, in input order; the output feeds "
      "vesk scenarios, which needs vs30 and period from the sites or its options.\n"
      "The rupture file is one JSON object with the fields " +
      rupture_fields_text() +
      " (degrees, km; strike clockwise from north, the rupture dipping to its right), e.g. "
      "{\"lon\": -118.5, \"lat\": 34.2, \"ztor\": 5, \"strike\": 120, \"dip\": 40, \"length\": 20, \"width\": 15, "
      "\"mw\": 6.7, \"rake\": 90}. A rake in (30, 150) is reverse faulting, in (-150, -30) normal, else strike-slip.\n"
      "Distances are exact in the plane of the azimuthal equidistant projection about the top edge's centre "
      "(geodesics on WGS84) and written as 32-bit reals, as the model takes them."));
  // The options are bound by reference to the shared Options. The callback made in add_command
  // holds a shared pointer to it, which keeps these references valid after this function returns.
  command->add_option("--rupture", options->rupture_file, "The rupture: a JSON file")->required()->type_name("FILE");
  // A name without dashes makes this a positional argument; the default shown in the help is the
  // value the field holds now, "-".
  command->add_option("input", options->input, "The sites' CSV file, or - for standard input")
      ->type_name("SITES|-")
      ->capture_default_str();
  add_output_options(*command, options->common.format);
  // Left out, threads stays 0, which stands for one worker a core; a typed 0 is refused by the
  // option's check.
  add_threads_option(*command, options->threads);
}

}  // namespace vesk::tool
