#include "vesk/field_writers.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/exact_decimal.h"

// The rounding below must be the 64-bit addition and nothing wider.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not be wider");

namespace vesk {

namespace {

// Digits derived from a value; further positions are written as '0'.
constexpr int kMaxDigits = 9;

bool is_special(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7f800000) == 0x7f800000; }

std::string stars(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// Integer part of magnitude * 10^s + 0.5, the product and the sum each
// rounded to a 64-bit real. Stays below 2^63 for every s used here.
std::uint64_t rounded_digits(double magnitude, int s) {
  const double scaled = scaled_by_power_of_ten(magnitude, s);
  const double sum = scaled + 0.5;
  return static_cast<std::uint64_t>(sum);
}

std::uint64_t power_of_ten(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The digits of m followed by `zeros` zeros, for m > 0.
struct DigitString {
  std::string head;
  std::int64_t zeros = 0;
  std::int64_t size() const { return static_cast<std::int64_t>(head.size()) + zeros; }
  char at(std::int64_t i) const {
    return i < static_cast<std::int64_t>(head.size()) ? head[static_cast<std::size_t>(i)] : '0';
  }
};

// The decimal digits of an integer, kept in place.
class Digits {
 public:
  void assign(std::uint64_t m) {
    size_ = static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, m).ptr - text_);
  }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return text_[i]; }

 private:
  char text_[20] = {'0'};
  std::size_t size_ = 1;
};

// A field made once at its full width and written in place after its
// leading blanks: cheaper than growing a string a character at a time,
// which was most of the cost of writing a report.
class FieldText {
 public:
  FieldText(int width, std::int64_t blanks)
      : text_(static_cast<std::size_t>(width), ' '), at_(static_cast<std::size_t>(blanks)) {}

  FieldText& operator+=(char c) {
    if (at_ < text_.size()) text_[at_++] = c;
    return *this;
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t at_;
};

}  // namespace

std::string format_decimal_field(float value, int width, int decimals) {
  if (width < 1) return {};
  if (is_special(value) || decimals < 1) return stars(width);

  const double magnitude = std::fabs(static_cast<double>(value));
  DigitString digits;
  if (magnitude != 0) {
    const int q = decimal_exponent(static_cast<float>(magnitude));
    // Significant positions kept: q + 1 before the point, `decimals` after.
    int s = decimals;
    if (std::int64_t{q} + 1 + decimals > kMaxDigits) s = kMaxDigits - 1 - q;
    const std::uint64_t m = rounded_digits(magnitude, s);
    if (m != 0) {
      digits.head = std::to_string(m);
      digits.zeros = std::int64_t{decimals} - s;
    }
  }

  const bool negative = std::signbit(value) && digits.size() != 0;
  const std::int64_t integer_digits = std::max<std::int64_t>(0, digits.size() - decimals);
  const std::int64_t core = integer_digits + 1 + decimals;
  std::int64_t room = width - core - (negative ? 1 : 0);
  if (room < 0) return stars(width);
  const bool leading_zero = integer_digits == 0 && room > 0;
  if (leading_zero) --room;

  FieldText field(width, room);
  if (negative) field += '-';
  if (leading_zero) field += '0';
  // Positions before the first digit of the string are padding zeros.
  const std::int64_t first = digits.size() - integer_digits - decimals;
  for (std::int64_t i = 0; i < core; ++i) {
    if (i == integer_digits) {
      field += '.';
      continue;
    }
    const std::int64_t position = first + (i < integer_digits ? i : i - 1);
    field += position < 0 ? '0' : digits.at(position);
  }
  return field.take();
}

std::string format_exponent_field(float value, int width, int decimals) {
  if (width < 1) return {};
  if (is_special(value) || decimals < 1) return stars(width);

  const double magnitude = std::fabs(static_cast<double>(value));
  const int kept = std::min(decimals, kMaxDigits - 1);
  int q = 0;
  Digits head;  // "0" for a zero
  if (magnitude != 0) {
    q = decimal_exponent(static_cast<float>(magnitude));
    std::uint64_t m = rounded_digits(magnitude, kept - q);
    if (m == power_of_ten(kept + 1)) {
      m = power_of_ten(kept);
      ++q;
    }
    head.assign(m);
  }

  const bool negative = std::signbit(value) && magnitude != 0;
  const std::int64_t room = std::int64_t{width} - (std::int64_t{decimals} + 6) - (negative ? 1 : 0);
  if (room < 0) return stars(width);

  FieldText field(width, room);
  if (negative) field += '-';
  field += head[0];
  field += '.';
  for (int i = 1; i <= decimals; ++i) {
    field += i < static_cast<int>(head.size()) ? head[static_cast<std::size_t>(i)] : '0';
  }
  // A 32-bit value has -45 <= q <= 38, so two exponent digits always do.
  const int size = q < 0 ? -q : q;
  field += 'E';
  field += q < 0 ? '-' : '+';
  field += static_cast<char>('0' + size / 10);
  field += static_cast<char>('0' + size % 10);
  return field.take();
}

std::string format_text_field(std::string_view text, int width) {
  if (width < 1) return {};
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string field(w - text.size(), ' ');
  field += text;
  return field;
}

}  // namespace vesk
