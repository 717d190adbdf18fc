#pragma once

namespace vesk::tables {

// Sweeps the scenario grid, evaluates the model once per scenario and
// writes the 20 tables to VESK_TABLES.OUT, closing it at the end.
void write_report();

// The program: the report, then the program's end.
[[noreturn]] void write_tables();

}  // namespace vesk::tables
