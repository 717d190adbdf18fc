/*
 * Turns the name of an intensity measure into the single float the model takes as its period, and
 * back into a name. PGA, PGV and PGD become 0, -1 and -2, while "SA(T)" and a plain number both go
 * through read_decimal and come out as seconds. A plain number is returned as read, with no check
 * of its sign.
 */
#include "vesk/intensity_measure.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/decimal_reading.h"
#include "vesk/coefficients.h"

namespace vesk {

namespace {

constexpr std::string_view kExpected = "a number of seconds, PGA, PGV, PGD or SA(T)";

// The T of "SA(T)", "sa( T )", or nothing when the text is not of that form.
std::optional<std::string_view> spectral_argument(std::string_view name) {
  // The length is tested first, so back() is never called on an empty view. "SA()" passes with an
  // empty argument, which is left to read_decimal to refuse.
  if (name.size() < 4 || !equals_ignoring_case(name.substr(0, 3), "sa(") || name.back() != ')') return std::nullopt;
  // Drops the three characters of "sa(" and the closing one: "SA(0.2)" has 7 characters, so 3 are
  // kept, "0.2".
  return name.substr(3, name.size() - 4);
}

}  // namespace

Expected<float, std::string> parse_intensity_measure(std::string_view text) {
  const std::string_view name = trimmed(text);
  if (equals_ignoring_case(name, "pga")) return 0.0f;
  if (equals_ignoring_case(name, "pgv")) return -1.0f;
  if (equals_ignoring_case(name, "pgd")) return -2.0f;
  float T = 0;
  if (std::optional<std::string_view> argument = spectral_argument(name)) {
    const DecimalFault fault = read_decimal(*argument, T);
    if (fault == DecimalFault::not_a_number || fault == DecimalFault::empty) {
      return unexpected(std::string("SA(T) takes a number of seconds, as in SA(0.2)"));
    }
    if (fault != DecimalFault::none) return unexpected("SA(T): " + std::string(decimal_fault_text(fault)));
    // SA(0) must not get through, since 0 is the value that stands for PGA.
    if (!(T > 0.0f)) return unexpected("SA(T) takes a period above 0 s: found " + std::string(trimmed(*argument)));
    return T;
  }
  const DecimalFault fault = read_decimal(text, T);
  if (fault == DecimalFault::not_a_number) return unexpected("not a number: a period is " + std::string(kExpected));
  if (fault == DecimalFault::empty) return unexpected("no period given: a period is " + std::string(kExpected));
  if (fault != DecimalFault::none) return unexpected(std::string(decimal_fault_text(fault)));
  return T;
}

std::string intensity_measure_name(float T) {
  const RowKind kind = row_kind(T);
  if (kind == RowKind::pga || kind == RowKind::pgv || kind == RowKind::pgd) return std::string(row_kind_name(kind));
  if (kind != RowKind::spectral || !std::isfinite(T)) return "";
  char buffer[32];
  // std::to_chars writes no terminating zero, so the length comes from the end pointer it returns.
  const std::string_view digits(
      buffer, static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, T).ptr - buffer));
  std::string name = "SA(";
  name += digits;
  // A whole period gets a decimal point: 1 becomes "SA(1.0)". Digits with an exponent, as in
  // "1e+10", stay as they are.
  if (digits.find_first_of(".e") == std::string_view::npos) name += ".0";
  name += ')';
  return name;
}

}  // namespace vesk
