#include "model/number_conversion.h"

#include "model/real_rounding.h"

long double extended_power_of_ten(std::int32_t n) {
  long double result = 1.0L;
  long double square = 10.0L;
  for (;;) {
    if (n & 1) result *= square;
    n >>= 1;
    if (n == 0) return result;
    square *= square;
  }
}

float convert_number(const DecimalNumber& number) {
  double value = 0.0;
  for (int i = 0; i < number.digit_count; ++i) {
    value = round_to_double(static_cast<long double>(value) * 10.0L +
                            static_cast<long double>(number.digits[i]));
  }
  // Zero stays zero whatever its exponent: a power of ten past the
  // extended range must not turn it into 0 * infinity.
  if (value != 0.0) {
    std::int32_t n = number.fraction_digits - number.exponent;
    if (n > 0) {
      value = round_to_double(static_cast<long double>(value) / extended_power_of_ten(n));
    } else if (n < 0) {
      value = round_to_double(static_cast<long double>(value) * extended_power_of_ten(-n));
    }
  }
  if (number.negative) value = -value;
  return round_to_float(value);
}
