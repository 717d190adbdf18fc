// Blocks of CSV site records through a rupture's geometry, for `vesk
// distances` and `vesk map`: a worker reads each record's site, finds its
// distances from the rupture and, for the map, evaluates the model there,
// and writes the rows; BlockSink (tool/scenario_blocks.h) puts finished
// blocks out in input order.
//
//   SiteJob job{&rupture, OutputFormat::csv, "sites.csv", *columns};      // distances only
//   std::string header;
//   write_site_header(header, job, input.header());  // "name,lon,lat,rrup,rjb,rx,mw,frv,fnm,ztor,dip\n"
//   run_in_order<ScenarioBlock>(threads, read_block, [&] { return SiteBlockWorker(job); },
//                               [&](const ScenarioBlock& block) { return sink.take(block); });
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/interpolated_periods.h"
#include "tool/output.h"
#include "tool/scenario_blocks.h"
#include "tool/site_csv.h"
#include "vesk/coefficients.h"
#include "vesk/geometry.h"
#include "vesk/model.h"

namespace vesk::tool {

// What every block needs, fixed once the header is read.
struct SiteJob {
  const Rupture* rupture = nullptr;
  OutputFormat format = OutputFormat::csv;
  std::string where;  // "sites.csv", "standard input", or "the grid"
  SiteColumns columns = {};
  // With a table the rows are the map's: each site's scenario takes Vs30,
  // Z25 and T from `inputs` unless the file gives them, and is evaluated.
  // Without one they carry the distances and the rupture's inputs.
  const CoefficientTable* table = nullptr;
  Scenario inputs = {};
  PeriodRule periods = PeriodRule::interpolated;  // the map's: a period between the table's rows
  bool grid = false;                              // the records are the map's grid points, one a line after the header
  bool allow_extreme = false;                     // the map's inputs beyond their physical limits are evaluated
  bool allow_nonfinite = false;                   // the map's results that are NaN or infinite are written

  // "sites.csv, line 7", or "grid point 6".
  std::string place(std::uint64_t line) const;
};

// The header record with the columns the job adds after it; nothing for
// JSON. Distances: rrup, rjb, rx, then the rupture's mw, frv, fnm, ztor and
// dip. The map: rrup, rjb, rx, vs30 and z25 unless the file has them, then
// imt, y, sigma, tau, sigt, sigarb and interpolated, as `vesk scenarios`
// writes them.
void write_site_header(std::string& out, const SiteJob& job, std::string_view header_record);

// One worker's work on whole blocks, with its own buffers.
class SiteBlockWorker {
 public:
  explicit SiteBlockWorker(const SiteJob& job);
  void operator()(ScenarioBlock& block);

 private:
  void write_row(std::string& out, std::string_view record, std::size_t i, bool interpolated);

  const SiteJob& job_;
  SiteRowReader reader_;
  std::vector<float Scenario::*> added_inputs_;  // written after the distances
  std::vector<std::string> added_names_;         // every column after the record
  std::vector<CsvRecordPlace> records_;
  std::vector<Site> sites_;
  std::vector<SiteDistances> distances_;
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
  std::vector<std::string_view> fields_;
  BetweenRows between_rows_;
  std::string scratch_;
};

}  // namespace vesk::tool
