/*
 * Reads a text as one 32-bit or 64-bit decimal number and names the fault if it is none. Both
 * read_decimal overloads share read_real, which first tries the text as it stands and only on
 * failure trims it and works out which fault applies. The parse functions turn that fault into the
 * message their callers get.
 */
#include "vesk/decimal_text.h"

#include <charconv>
#include <system_error>

#include "core/decimal_reading.h"

namespace vesk {

// The result is a view into the caller's text and lives no longer than it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only text is lowered, and only A to Z, so lower_case must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
  if (text.size() != lower_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char x = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (x != lower_case[i]) return false;
  }
  return true;
}

namespace {

// Real is float or double.
template <typename Real>
DecimalFault read_real(std::string_view text, Real& value) {
  // The common case first: a plain decimal number that from_chars takes
  // whole (it takes neither blanks nor a '+'; "inf" and "nan" do not start
  // with a digit, a '-' followed by a digit, or a point).
  if (!text.empty()) {
    const char first = text.front();
    const char second = text.size() > 1 ? text[1] : '\0';
    if ((first >= '0' && first <= '9') || first == '.' ||
        (first == '-' && ((second >= '0' && second <= '9') || second == '.'))) {
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
      // A failure here is not reported yet: " 1.5" never enters this branch and "1.5x" falls
      // through it, and both are judged below. from_chars has by then stored 1.5 for "1.5x", so
      // value means something only when the result is none.
      if (error == std::errc() && end == text.data() + text.size()) return DecimalFault::none;
    }
  }
  std::string_view number = trimmed(text);
  if (number.empty()) return DecimalFault::empty;
  std::string_view digits = number;
  if (digits.front() == '+') digits.remove_prefix(1);
  // from_chars would take "inf" and "nan": they are refused by name, and
  // anything else that is not a plain decimal number is refused below.
  std::string_view magnitude = digits;
  if (!magnitude.empty() && magnitude.front() == '-') magnitude.remove_prefix(1);
  // Only the first three letters count, so "infinity" and "nan(1)" are refused here too.
  if (magnitude.size() >= 3 &&
      (equals_ignoring_case(magnitude.substr(0, 3), "nan") || equals_ignoring_case(magnitude.substr(0, 3), "inf"))) {
    return DecimalFault::not_finite;
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  // Tested before the check for leftover characters, so for a float "1e99x" is out of range rather
  // than not a number.
  if (error == std::errc::result_out_of_range) return DecimalFault::out_of_range;
  // The last condition refuses "+-5", which from_chars would read as -5 once the plus is gone. A
  // lone "+" leaves digits empty, but from_chars then reports an error, so front() is not reached.
  if (error != std::errc() || end != digits.data() + digits.size() ||
      (digits.size() < number.size() && digits.front() == '-')) {
    return DecimalFault::not_a_number;
  }
  return DecimalFault::none;
}

}  // namespace

DecimalFault read_decimal(std::string_view text, float& value) { return read_real(text, value); }
DecimalFault read_decimal(std::string_view text, double& value) { return read_real(text, value); }

std::string_view decimal_fault_text(DecimalFault fault) {
  switch (fault) {
    case DecimalFault::none: break;
    case DecimalFault::empty: return "no number given";
    case DecimalFault::not_finite: return "NaN and infinities are refused";
    case DecimalFault::out_of_range: return "out of the range of a 32-bit real";
    case DecimalFault::not_a_number: return "not a number";
  }
  return "";
}

Expected<float, std::string> parse_decimal(std::string_view text) {
  float value = 0;
  const DecimalFault fault = read_decimal(text, value);
  if (fault != DecimalFault::none) return unexpected(std::string(decimal_fault_text(fault)));
  return value;
}

Expected<double, std::string> parse_decimal_double(std::string_view text) {
  double value = 0;
  const DecimalFault fault = read_decimal(text, value);
  // Caught before the shared wording, which names the 32-bit range.
  if (fault == DecimalFault::out_of_range) return unexpected(std::string("out of the range of a 64-bit real"));
  if (fault != DecimalFault::none) return unexpected(std::string(decimal_fault_text(fault)));
  return value;
}

}  // namespace vesk
