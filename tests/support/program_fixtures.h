// Coefficient files on which the table program's every path is run: the
// shipped file, made-up coefficients, a missing period, infinite, NaN and
// vanishing results, a square root of a negative number, a malformed number.
#pragma once

#include <string>
#include <vector>

struct ProgramFixture {
  const char* what;
  std::string coefficients;
  bool messages;    // run with the message file beside the program
  int exit_status;  // of the table program
  bool starred;     // the report shows values it cannot give
};

std::vector<ProgramFixture> program_fixtures();
