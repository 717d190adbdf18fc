// The file layer's seam, as the fault-injection build of the program has
// it: VESK_INJECT_FAULT=<operation>:<N> fails the Nth call of that
// operation (counting from 1) and no other. For `allocation`, the Nth
// operator new of the run (counted once the program has set its new
// handler) and every one after it fail, so that an allocation on the way
// to the report would fail too.
#include <cstdlib>
#include <new>
#include <string_view>

#include "fault_plan.h"
#include "io/fault_seam.h"

namespace vesk::io {

bool fault_injected(FileOperation operation) {
  static constexpr std::pair<std::string_view, FileOperation> kNames[] = {{"open", FileOperation::open},
                                                                          {"read", FileOperation::read},
                                                                          {"write", FileOperation::write},
                                                                          {"seek", FileOperation::seek},
                                                                          {"cut", FileOperation::cut},
                                                                          {"close", FileOperation::close},
                                                                          {"buffer", FileOperation::buffer},
                                                                          {"console", FileOperation::console},
                                                                          {"allocation", FileOperation::allocation}};
  static const FaultPlan<FileOperation> plan = read_fault_plan(kNames);
  static long counts[static_cast<int>(FileOperation::allocation) + 1] = {};
  long count = ++counts[static_cast<int>(operation)];
  if (plan.target <= 0 || operation != plan.operation) return false;
  return operation == FileOperation::allocation ? count >= plan.target : count == plan.target;
}

}  // namespace vesk::io

namespace {

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || !vesk::io::fault_injected(vesk::io::FileOperation::allocation)) {
      if (void* memory = std::malloc(size)) return memory;
    }
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
