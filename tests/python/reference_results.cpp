// The library's own results for the Python tests to compare with, free of
// any Python binding.
//
//   vesk_python_reference COEFFICIENT_FILE < scenarios > results
//     reads scenarios as raw float32 (Mw Rrup Rjb Frv Fnm Ztor Dip Vs30 Z25 T)
//     and writes, for each, Y Sigma Tau SigT SigArb as raw float32 (five NaNs
//     for a scenario the library refuses);
//   vesk_python_reference COEFFICIENT_FILE --grid
//     writes the table program's 160 scenarios in report order, each as its
//     ten inputs then its five results.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vesk/coefficients.h"
#include "vesk/grid.h"
#include "vesk/model.h"

namespace {

void write_result(const vesk::CoefficientTable& table, const vesk::Scenario& s) {
  float out[5];
  auto r = vesk::evaluate(table, s);
  if (r) {
    const float values[5] = {r->Y, r->Sigma, r->Tau, r->SigT, r->SigArb};
    std::memcpy(out, values, sizeof out);
  } else {
    for (float& v : out) v = std::numeric_limits<float>::quiet_NaN();
  }
  std::fwrite(out, sizeof(float), 5, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: vesk_python_reference COEFFICIENT_FILE [--grid] < scenarios > results\n", stderr);
    return 2;
  }
  auto table = vesk::read_coefficient_file(argv[1]);
  if (!table) {
    std::fprintf(stderr, "%s\n", vesk::describe(table.error()).c_str());
    return 1;
  }
  if (argc > 2 && std::strcmp(argv[2], "--grid") == 0) {
    vesk::sweep_grid([](const vesk::Scenario&, std::string_view) {},
                     [&](const vesk::Scenario& s) {
                       const float in[10] = {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T};
                       std::fwrite(in, sizeof(float), 10, stdout);
                       write_result(*table, s);
                     });
    return 0;
  }
  float in[10];
  while (std::fread(in, sizeof(float), 10, stdin) == 10) {
    const vesk::Scenario s{in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9]};
    write_result(*table, s);
  }
  return std::ferror(stdout) ? 1 : 0;
}
