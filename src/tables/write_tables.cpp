#include "tables/write_tables.h"

#include <limits>

#include "failure/program_end.h"
#include "failure/report_failure.h"
#include "io/units.h"
#include "tables/evaluate_ground_motion.h"
#include "vesk/grid.h"
#include "vesk/report.h"

namespace vesk::tables {

namespace {

// A result the model does not give (a period missing from the table) is
// shown as the report's mark for a value it cannot give, never as the
// previous scenario's numbers.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

}  // namespace

void write_report() {
  io::OpenFile report;
  failure::end_on_failure(io::open_unit(report, io::kReportUnit, vesk::kReportFileName), report);
  failure::end_on_failure(io::cut_unit(report), report);
  const auto write = [&report](std::string_view record) {
    failure::end_on_failure(io::write_record(report, record), report);
  };

  vesk::ModelResult result;
  vesk::sweep_grid(
      [&](const vesk::Scenario& s, std::string_view code) {
        write("");
        write(vesk::header_record(s, code));
        write("");
        write(vesk::label_record());
      },
      [&](const vesk::Scenario& s) {
        result = {kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
        evaluate_ground_motion(s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T, result.Y,
                               result.Sigma, result.Tau, result.SigArb, result.SigT);
        write(vesk::data_record(s.Rrup, s.Rjb, result));
      });
  failure::end_on_failure(io::close_unit(report), report);
}

void write_tables() {
  write_report();
  failure::end_program();
}

}  // namespace vesk::tables
