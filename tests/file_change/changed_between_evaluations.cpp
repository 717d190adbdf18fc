// The file layer's seam, as the changing-file build of the program has it:
// VESK_CHANGE_FILE=<N>:<path> puts the bytes of the file at <path> in the
// place of VESK_COEFS.TXT, rewritten in place, right after the Nth close
// of a file (evaluation N closes the coefficient file for the Nth time; the
// report is closed last). It fails no operation.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "io/fault_seam.h"

namespace io {
namespace {

struct Change {
  long after = 0;  // 0: change nothing
  std::string path;
};

Change read_change() {
  Change change;
  const char* text = std::getenv("VESK_CHANGE_FILE");
  if (text == nullptr) return change;
  std::string request(text);
  std::size_t colon = request.find(':');
  if (colon == std::string::npos) return change;
  change.after = std::strtol(request.c_str(), nullptr, 10);
  change.path = request.substr(colon + 1);
  return change;
}

void rewrite_coefficient_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream out("VESK_COEFS.TXT", std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!in || !out) std::abort();
}

}  // namespace

bool fault_injected(FileOperation operation) {
  static const Change change = read_change();
  static long closes = 0;
  if (operation == FileOperation::close && ++closes == change.after) rewrite_coefficient_file(change.path);
  return false;
}

}  // namespace io
