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

void write_report() {
  OpenFile report;
  open_unit(report, kReportUnit, kReportFileName);
  cut_unit(report);

  ModelResult result;
  sweep_grid(
      [&](const Scenario& s, std::string_view code) {
        write_record(report, "");
        write_record(report, header_record(s, code));
        write_record(report, "");
        write_record(report, label_record());
      },
      [&](const Scenario& s) {
        result = {kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
        evaluate_ground_motion(s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T, result.Y,
                               result.Sigma, result.Tau, result.SigArb, result.SigT);
        write_record(report, data_record(s.Rrup, s.Rjb, result));
      });
  close_unit(report);
}

void write_tables() {
  write_report();
  end_program();
}
