// Reference results for the field writers, worked out with integers only
// and sharing no code with src/tables.
#pragma once

#include <cstdint>
#include <string>

namespace exact_reference {

// The float with these bits, times 10^s, rounded once to the nearest
// double (ties to even). The float must be finite.
double scaled(std::uint32_t bits, int s);

// q with 10^q <= |v| < 10^(q+1), for a finite nonzero float.
int decimal_exponent(std::uint32_t bits);

// Fields as the report writes them, from arbitrary-precision rationals.
std::string decimal_field(std::uint32_t bits, int width, int decimals);
std::string exponent_field(std::uint32_t bits, int width, int decimals);

// exponent_field(bits, 10, 3) by a faster route of its own: each digit
// string is found by exact comparison with the least value that reaches it.
struct DataField {
  std::string text;
  // The product's rounding to 64 bits lifted it onto the halfway point
  // that sent the last digit up.
  bool lifted_by_product_rounding = false;
};
DataField data_field(std::uint32_t bits);

}  // namespace exact_reference
