// The core's internals that its own tests, benchmarks and fuzzers reach
// into, beside the library's interface (include/vesk/): the terms of the
// model's arithmetic and error 22 over the model's range, the streaming reader and its number conversion, the
// exact decimal scaling of the field writers, the message texts, and the
// rupture's local frame.
//
// Outside src/, this is the one core header code may include: everything
// else comes through vesk/*.h. It is not installed and may change at any
// time; a program that uses the library never needs it.
//
//   #include "core/internal.h"
//   vesk::RockMotion rock = vesk::rock_motion(table.row(vesk::kRockRow), scenario);
#pragma once

#include "core/coefficient_reader.h"
#include "core/exact_decimal.h"
#include "core/failure_codes.h"
#include "core/ground_motion.h"
#include "core/message_catalog.h"
#include "core/negative_roots.h"
#include "core/number_conversion.h"
#include "core/period_departures.h"
#include "core/rupture_frame.h"
#include "core/vector_kernel.h"
