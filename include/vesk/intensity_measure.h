// Periods as people and the field write them. A period selects what the
// model gives: a spectral acceleration at a period above 0 s, or, by the
// table's convention, PGA (0), PGV (-1) or PGD (-2). Every interface takes
// a period through parse_intensity_measure and writes its name through
// intensity_measure_name.
//
//   vesk::parse_intensity_measure("SA(0.2)")  -> 0.2f
//   vesk::parse_intensity_measure(" sa(1.0)") -> 1.0f
//   vesk::parse_intensity_measure("pga")      -> 0.0f   ("PGV" -1, "PGD" -2)
//   vesk::parse_intensity_measure("0.6")      -> 0.6f   (seconds; "0" is PGA, "-1" PGV)
//   vesk::parse_intensity_measure("SA(0)")    -> error "SA(T) takes a period above 0 s: found 0"
//   vesk::intensity_measure_name(0.2f)        -> "SA(0.2)"
//   vesk::intensity_measure_name(1.0f)        -> "SA(1.0)"
//   vesk::intensity_measure_name(-1.0f)       -> "PGV"
#pragma once

#include <string>
#include <string_view>

#include "vesk/expected.h"

namespace vesk {

// A number of seconds (read as vesk::parse_decimal reads it), PGA, PGV or
// PGD, or SA(T) with T a number of seconds above 0; names in any case,
// blanks and tabs around them ignored. The period is the 32-bit real the
// model takes. The error is plain words, to follow `found "<text>": `.
Expected<float, std::string> parse_intensity_measure(std::string_view text);

// PGA, PGV and PGD for the periods 0, -1 and -2; SA(T) for a finite period
// above 0, T in the fewest digits that read back to the same 32-bit real,
// with ".0" after a whole number (SA(1.0), SA(10.0)); empty for any other
// period, which names no intensity measure. parse_intensity_measure reads
// every name back to the same period.
std::string intensity_measure_name(float T);

}  // namespace vesk
