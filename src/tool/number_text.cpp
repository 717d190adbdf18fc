/*
 * Passes parsing straight to the vesk decimal readers, and sends both widths of real through one
 * template for writing, on which the string-returning forms and the period labels build.
 */
#include "tool/number_text.h"

#include <charconv>

#include "vesk/coefficients.h"
#include "vesk/decimal_text.h"
#include "vesk/real_text.h"

namespace vesk::tool {

Expected<float, std::string> parse_real(std::string_view text) { return parse_decimal(text); }

Expected<double, std::string> parse_double(std::string_view text) { return parse_decimal_double(text); }

namespace {

// Real stays the caller's own type: 0.1f widened to double would come out as 0.10000000149011612
// instead of 0.1.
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
  // Other kinds, ordinary spectral periods among them, keep their bare digits.
  if (kind == RowKind::pga || kind == RowKind::pgv || kind == RowKind::pgd) {
    text += " (";
    text += row_kind_name(kind);
    text += ")";
  }
  return text;
}

}  // namespace vesk::tool
