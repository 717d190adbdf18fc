#include "tool/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "vesk/real_text.h"
#include "vesk/coefficients.h"

namespace vesk::tool {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

Expected<float, std::string> parse_real(std::string_view text) {
  // The common case first: a plain decimal number that from_chars takes
  // whole (it takes neither blanks nor a '+'; "inf" and "nan" do not start
  // with a digit, a '-' followed by a digit, or a point).
  if (!text.empty()) {
    const char first = text.front();
    const char second = text.size() > 1 ? text[1] : '\0';
    if ((first >= '0' && first <= '9') || first == '.' || (first == '-' && ((second >= '0' && second <= '9') || second == '.'))) {
      float value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
      if (error == std::errc() && end == text.data() + text.size()) return value;
    }
  }
  std::string_view number = trimmed(text);
  if (number.empty()) return unexpected(std::string("no number given"));
  std::string_view digits = number;
  if (digits.front() == '+') digits.remove_prefix(1);
  // from_chars would take "inf" and "nan": they are refused by name, and
  // anything else that is not a plain decimal number is refused below.
  std::string_view magnitude = digits;
  if (!magnitude.empty() && magnitude.front() == '-') magnitude.remove_prefix(1);
  if (magnitude.size() >= 3 &&
      (equals_ignoring_case(magnitude.substr(0, 3), "nan") || equals_ignoring_case(magnitude.substr(0, 3), "inf"))) {
    return unexpected(std::string("NaN and infinities are refused"));
  }
  float value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    return unexpected(std::string("out of the range of a 32-bit real"));
  }
  if (error != std::errc() || end != digits.data() + digits.size() || (digits.size() < number.size() && digits.front() == '-')) {
    return unexpected(std::string("not a number"));
  }
  return value;
}

Expected<float, std::string> parse_period(std::string_view text) {
  std::string_view name = trimmed(text);
  if (equals_ignoring_case(name, "pga")) return 0.0f;
  if (equals_ignoring_case(name, "pgv")) return -1.0f;
  if (equals_ignoring_case(name, "pgd")) return -2.0f;
  return parse_real(text);
}

namespace {

template <typename Real>
void append_shortest(std::string& out, Real value) {
  char buffer[64];
  out.append(buffer, write_shortest(buffer, buffer + sizeof buffer, value));
}

}  // namespace

void append_real(std::string& out, float value) { append_shortest(out, value); }
void append_real(std::string& out, double value) { append_shortest(out, value); }

std::string real_text(float value) {
  std::string text;
  append_real(text, value);
  return text;
}

std::string real_text(double value) {
  std::string text;
  append_real(text, value);
  return text;
}

std::string period_text(float T) {
  std::string text = real_text(T);
  RowKind kind = row_kind(T);
  if (kind == RowKind::pga || kind == RowKind::pgv || kind == RowKind::pgd) {
    text += " (";
    text += row_kind_name(kind);
    text += ")";
  }
  return text;
}

}  // namespace vesk::tool
