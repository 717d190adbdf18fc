#include "tables/write_tables.h"

#include <limits>

#include "failure/open_files.h"
#include "failure/program_end.h"
#include "model/evaluate_ground_motion.h"
#include "tables/report.h"
#include "tables/scenario_grid.h"

namespace {

// A result the model does not give (a period missing from the table) is
// shown as the report's mark for a value it cannot give, never as the
// previous scenario's numbers.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

}  // namespace

void write_tables() {
  OpenFile report;
  open_unit(report, kReportUnit, kReportFileName);
  cut_unit(report);

  Scenario s;
  ModelResult result;
  for (const FaultBlock& block : kFaultBlocks) {
    s.Frv = block.Frv;
    s.Fnm = block.Fnm;
    s.Dip = block.Dip;
    s.Vs30 = block.Vs30;
    s.Z25 = block.Z25;
    for (float T : kPeriods) {
      s.T = T;
      for (std::size_t c = 0; c < kMagnitudeCases.size(); ++c) {
        const MagnitudeCase& magnitude = kMagnitudeCases[c];
        s.Mw = magnitude.Mw;
        s.Ztor = magnitude.Ztor;
        write_record(report, "");
        write_record(report, header_record(s, block.code));
        write_record(report, "");
        write_record(report, label_record());
        for (std::size_t pair = 0; pair < magnitude.Rrup.size(); ++pair) {
          s.Rrup = magnitude.Rrup[pair];
          s.Rjb = block.Rjb[c][pair];
          result = {kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
          evaluate_ground_motion(s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T,
                                 result.Y, result.Sigma, result.Tau, result.SigArb, result.SigT);
          write_record(report, data_record(s.Rrup, s.Rjb, result));
        }
      }
    }
  }
  close_unit(report);
  end_program();
}
