// The file layer's seam, as the fault-injection build of the program has
// it: VESK_INJECT_FAULT=<operation>:<N> fails the Nth call of that
// operation (counting from 1) and no other.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "io/fault_seam.h"

namespace io {
namespace {

struct Plan {
  FileOperation operation = FileOperation::open;
  long target = 0;  // 0: fail nothing
};

Plan read_plan() {
  Plan plan;
  const char* text = std::getenv("VESK_INJECT_FAULT");
  if (text == nullptr) return plan;
  std::string_view request(text);
  std::size_t colon = request.find(':');
  if (colon == std::string_view::npos) return plan;
  constexpr std::pair<std::string_view, FileOperation> kNames[] = {
      {"open", FileOperation::open},   {"read", FileOperation::read}, {"write", FileOperation::write},
      {"seek", FileOperation::seek},   {"cut", FileOperation::cut},   {"close", FileOperation::close},
      {"buffer", FileOperation::buffer}};
  for (const auto& [name, operation] : kNames) {
    if (request.substr(0, colon) == name) {
      plan.operation = operation;
      plan.target = std::strtol(text + colon + 1, nullptr, 10);
    }
  }
  return plan;
}

}  // namespace

bool fault_injected(FileOperation operation) {
  static const Plan plan = read_plan();
  static long counts[7] = {};
  long count = ++counts[static_cast<int>(operation)];
  return plan.target > 0 && operation == plan.operation && count == plan.target;
}

}  // namespace io
