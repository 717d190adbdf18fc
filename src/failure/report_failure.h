// The one path on which every failure ends the run: every open file is
// closed with its pending output written, the report goes to standard
// output, and the program ends with exit status 4.
#pragma once

#include "failure/failure_codes.h"

struct OpenFile;

[[noreturn]] void report_failure(FailureCode code, const OpenFile* file);
