#pragma once

// The program: sweeps the scenario grid, evaluates the model once per
// scenario and writes the 20 tables to VESK_TABLES.OUT.
[[noreturn]] void write_tables();
