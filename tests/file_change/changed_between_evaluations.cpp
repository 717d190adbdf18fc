// The file layer's seam, as the changing-file build of the program has it:
// VESK_CHANGE_FILE=<N>:<path>[;<N>:<path>...] puts the bytes of the file at
// <path> in the place of VESK_COEFS.TXT, rewritten in place, right after
// the Nth close of a file (evaluation N closes the coefficient file for the
// Nth time; the report is closed last). It fails no operation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "io/fault_seam.h"

namespace vesk::io {
namespace {

// The path to put in place after each close that has a change.
std::map<long, std::string> read_changes() {
  std::map<long, std::string> changes;
  const char* text = std::getenv("VESK_CHANGE_FILE");
  if (text == nullptr) return changes;
  std::istringstream list(text);
  std::string request;
  while (std::getline(list, request, ';')) {
    std::size_t colon = request.find(':');
    if (colon == std::string::npos) continue;
    changes[std::strtol(request.c_str(), nullptr, 10)] = request.substr(colon + 1);
  }
  return changes;
}

// Copied through fixed storage: an allocation here would take the memory
// the unit buffer just gave back, which the program's next buffer may be
// given again.
void rewrite_coefficient_file(const std::string& path) {
  static char bytes[64 * 1024];
  int in = ::open(path.c_str(), O_RDONLY);
  int out = ::open("VESK_COEFS.TXT", O_WRONLY | O_TRUNC);
  if (in < 0 || out < 0) std::abort();
  for (;;) {
    ssize_t got = ::read(in, bytes, sizeof bytes);
    if (got < 0) std::abort();
    if (got == 0) break;
    if (::write(out, bytes, static_cast<std::size_t>(got)) != got) std::abort();
  }
  ::close(in);
  ::close(out);
}

}  // namespace

bool fault_injected(FileOperation operation) {
  static const std::map<long, std::string> changes = read_changes();
  static long closes = 0;
  if (operation == FileOperation::close) {
    auto change = changes.find(++closes);
    if (change != changes.end()) rewrite_coefficient_file(change->second);
  }
  return false;
}

}  // namespace vesk::io
