#include <new>

#include "failure/report_failure.h"
#include "tables/write_tables.h"

int main() {
  // Memory that cannot be had anywhere in the run ends it with a report,
  // as a missing file buffer does; the failure path itself allocates nothing.
  std::set_new_handler([] { vesk::failure::report_failure(vesk::FailureCode::no_buffer_memory, nullptr); });
  vesk::tables::write_tables();
}
