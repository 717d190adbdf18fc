#include "tables/evaluate_ground_motion.h"

#include "core/coefficient_reader.h"
#include "core/ground_motion.h"
#include "failure/report_failure.h"
#include "io/units.h"

namespace {

class UnitByteSource final : public vesk::ByteSource {
 public:
  explicit UnitByteSource(io::OpenFile& file) : file_(file) {}

  vesk::ByteChunk next_chunk() override { return io::read_unit(file_); }

 private:
  io::OpenFile& file_;
};

void write_unsupported_period_notice() {
  for (std::string_view line : {"", "ERROR: Selected period is not supported", ""}) {
    end_on_failure(io::write_console_line(line), io::console());
  }
}

}  // namespace

void evaluate_ground_motion(const float& Mw, const float& Rrup, const float& Rjb, const float& Frv,
                            const float& Fnm, const float& Ztor, const float& Dip, const float& Vs30,
                            const float& Z25, const float& T, float& Y, float& Sigma, float& Tau,
                            float& SigArb, float& SigT) {
  io::OpenFile file;
  end_on_failure(io::open_unit(file, io::kCoefficientUnit, kCoefficientFileName), file);

  vesk::CoefficientTable table;
  UnitByteSource source(file);
  if (std::optional<vesk::ReaderFault> fault = vesk::read_coefficient_table(source, table)) {
    file.place = fault->place;
    report_failure(fault->code, &file);
  }

  if (std::optional<std::size_t> row = vesk::find_period_row(table, T)) {
    vesk::Scenario scenario{Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25, T};
    vesk::ModelOutcome outcome = vesk::evaluate_model(table.row(*row), table.row(vesk::kRockRow), scenario);
    if (outcome.negative_square_root) report_failure(vesk::FailureCode::negative_square_root, nullptr);
    Y = outcome.result.Y;
    Tau = outcome.result.Tau;
    Sigma = outcome.result.Sigma;
    SigT = outcome.result.SigT;
    SigArb = outcome.result.SigArb;
  } else {
    write_unsupported_period_notice();
  }

  end_on_failure(io::close_unit(file), file);
}
