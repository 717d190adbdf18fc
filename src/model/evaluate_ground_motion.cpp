/*
 * Evaluates the model for one scenario: it reads the coefficient table through a byte source over
 * the open unit, finds the row with period T, and passes that row and the rock row to the model.
 * The five results go out through the reference parameters. When no row has the period, a notice
 * goes to the console and the outputs keep their values; the unit is closed last either way.
 */
#include "model/evaluate_ground_motion.h"

#include "failure/open_files.h"
#include "failure/report_failure.h"
#include "model/coefficient_reader.h"
#include "model/ground_motion.h"

namespace {

class UnitByteSource final : public ByteSource {
 public:
  explicit UnitByteSource(OpenFile& file) : file_(file) {}

  ByteChunk next_chunk() override {
    ReadChunk chunk = read_unit(file_);
    return {chunk.data, chunk.size, chunk.error};
  }

 private:
  OpenFile& file_;
};

void write_unsupported_period_notice() {
  write_console_line("");
  write_console_line("ERROR: Selected period is not supported");
  write_console_line("");
}

}  // namespace

void evaluate_ground_motion(const float& Mw, const float& Rrup, const float& Rjb, const float& Frv,
                            const float& Fnm, const float& Ztor, const float& Dip, const float& Vs30,
                            const float& Z25, const float& T, float& Y, float& Sigma, float& Tau,
                            float& SigArb, float& SigT) {
  OpenFile file;
  open_unit(file, kCoefficientUnit, kCoefficientFileName);

  CoefficientTable table;
  UnitByteSource source(file);
  if (std::optional<ReaderFault> fault = read_coefficient_table(source, table)) {
    // The place of the fault travels inside the file object, so both fields are set before
    // report_failure receives it.
    file.record = fault->record;
    file.position = fault->position;
    report_failure(fault->code, &file);
  }

  if (std::optional<std::size_t> row = find_period_row(table, T)) {
    Scenario scenario{Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25, T};
    ModelOutcome outcome = evaluate_model(table.row(*row), table.row(kRockRow), scenario);
    if (outcome.negative_square_root) report_failure(FailureCode::negative_square_root, nullptr);
    Y = outcome.result.Y;
    Tau = outcome.result.Tau;
    Sigma = outcome.result.Sigma;
    SigT = outcome.result.SigT;
    SigArb = outcome.result.SigArb;
  } else {
    write_unsupported_period_notice();
  }

  close_unit(file);
}
