// Preloaded into `vesk_libm_agreement evaluate`, records the arguments of
// every exp, log and pow call the model makes, to the file named by
// VESK_RECORD_CALLS, for `vesk_libm_agreement calls` to make again:
//
//   LD_PRELOAD=.../libvesk_record_calls.so VESK_RECORD_CALLS=calls.raw \
//     vesk_libm_agreement evaluate data/VESK_COEFS.TXT results.bin
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Unary = double (*)(double);
using Binary = double (*)(double, double);

std::FILE* record_file() {
  static std::FILE* file = [] {
    const char* path = std::getenv("VESK_RECORD_CALLS");
    return path == nullptr ? nullptr : std::fopen(path, "wb");
  }();
  return file;
}

void record(std::uint32_t function, double x, double y) {
  if (std::FILE* file = record_file()) {
    std::fwrite(&function, sizeof function, 1, file);
    std::fwrite(&x, sizeof x, 1, file);
    std::fwrite(&y, sizeof y, 1, file);
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

double exp(double x) {
  static const Unary real = next<Unary>("exp");
  record(0, x, 0.0);
  return real(x);
}

double log(double x) {
  static const Unary real = next<Unary>("log");
  record(1, x, 0.0);
  return real(x);
}

double pow(double x, double y) {
  static const Binary real = next<Binary>("pow");
  record(2, x, y);
  return real(x, y);
}

}  // extern "C"
