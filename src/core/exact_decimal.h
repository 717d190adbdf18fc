// Exact decimal scaling of 32-bit values, for the field writers.
#pragma once

namespace vesk {

// The decimal exponent q of a finite, nonzero magnitude: 10^q <= x < 10^(q+1),
// decided exactly (-45 <= q <= 38). Zero, infinities and NaN give 0.
int decimal_exponent(float magnitude);

// x * 10^s rounded once, to the nearest 64-bit real (ties to even). Any x
// when |s| <= 22; beyond, x must be widened from a 32-bit real and
// |s| <= 64, or the result is NaN.
double scaled_by_power_of_ten(double x, int s);

}  // namespace vesk
