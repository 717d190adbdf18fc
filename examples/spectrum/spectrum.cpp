// The response spectrum of one scenario from a coefficient file.
#include <cstdio>

#include <vesk/vesk.h>

// Reads the table named by the first argument, or VESK_COEFS.TXT in the working folder, and prints
// one scenario's spectrum. A failed read or evaluation goes to stderr with status 1.
int main(int argc, char** argv) {
  auto table = vesk::read_coefficient_file(argc > 1 ? argv[1] : "VESK_COEFS.TXT");
  if (!table) return std::fprintf(stderr, "%s\n", vesk::describe(table.error()).c_str()), 1;

  vesk::Scenario s = vesk::default_scenario();  // vertical strike-slip, Vs30 760 m/s
  s.Mw = 7.0f;
  s.Rrup = 10.0f;
  s.Rjb = 10.0f;
  auto spectrum = vesk::evaluate_spectrum(*table, s);
  if (!spectrum) return std::fprintf(stderr, "%s\n", std::string(spectrum.error().message()).c_str()), 1;
  for (const vesk::SpectrumPoint& point : *spectrum) {
    vesk::RowKind kind = vesk::row_kind(point.T);
    // A point can fail by itself without failing the spectrum, so it is skipped alone.
    if (point.error || kind == vesk::RowKind::pgd) continue;
    std::printf("%-8s T=%6.3f  Y=%-9.4g %-4s  SigT=%.3f\n", std::string(vesk::row_kind_name(kind)).c_str(), point.T,
                point.result.Y, std::string(vesk::row_kind_unit(kind)).c_str(), point.result.SigT);
  }
}
