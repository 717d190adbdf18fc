#include "core/coefficient_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/number_conversion.h"

namespace vesk {

namespace {

constexpr int kLineEnd = 256;
constexpr int kEndOfData = 257;
constexpr char kDataEndByte = 26;  // Ctrl-Z: the data ends just before it
constexpr int kHeaderLines = 5;
constexpr int kMaxNumberChars = 30;
constexpr std::uint32_t kRepeatLimit = 1000;  // any count past a row's columns acts alike

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_sign(int c) { return c == '+' || c == '-'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_separator(int c) { return is_blank(c) || c == ',' || c == '/' || c == kLineEnd; }
bool is_exponent_letter(int c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The file as a stream of characters divided into lines. A carriage return
// ends a line and takes the byte after it along unexamined; a last line
// without a line end still ends. `position` counts the characters of the
// current line read so far, its line end included.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}

  // The common case, a plain character within the chunk, stays inline.
  int next() {
    if (!fresh_line_ && cursor_ != limit_) {
      unsigned char byte = static_cast<unsigned char>(*cursor_);
      if (byte != '\r' && byte != kDataEndByte) {
        ++cursor_;
        ++position_;
        line_has_bytes_ = true;
        return byte;
      }
    }
    return next_any();
  }

  // Passes the rest of the current line; gives what ended it.
  int skip_line() {
    for (;;) {
      begin_character();
      if (ended_) return end_of_data();
      const char* stop = find(cursor_, limit_, '\r');
      stop = find(cursor_, stop, kDataEndByte);
      if (stop != cursor_) line_has_bytes_ = true;
      position_ += static_cast<std::uint32_t>(stop - cursor_);
      cursor_ = stop;
      if (stop != limit_) return next();
    }
  }

  // A plain number, [sign] digits [. digits], that begins with `first`,
  // the character just taken, and whose rest and separator lie within the
  // chunk: passes it up to its separator and fills `number`. Anything else
  // is left to the caller, with nothing passed.
  bool take_plain_number(int first, DecimalNumber& number) {
    bool point = first == '.';
    bool sign = first == '+' || first == '-';
    if (!point && !sign && !(first >= '0' && first <= '9')) return false;
    int chars = point ? 0 : 1;
    int count = 0;
    int fraction = 0;
    if (!point && !sign) number.digits[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(first - '0');
    const char* p = cursor_;
    for (;; ++p) {
      if (p == limit_) return false;
      char c = *p;
      if (c >= '0' && c <= '9') {
        if (++chars > kMaxNumberChars) return false;
        number.digits[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(c - '0');
        fraction += point ? 1 : 0;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    char end = *p;
    if (count == 0 || !(end == ' ' || end == '\t' || end == ',' || end == '/' || end == '\r')) return false;
    number.negative = first == '-';
    number.digit_count = count;
    number.fraction_digits = fraction;
    position_ += static_cast<std::uint32_t>(p - cursor_);
    cursor_ = p;
    return true;
  }

  // The common case of a value, from the blank just taken: more blanks,
  // then a short plain number and its separator well within the chunk.
  // Passes them, fills `number` and gives the separator as `current` (a
  // line end through next()). Anything else is left to the caller, with
  // nothing passed.
  bool take_blanks_and_number(int& current, DecimalNumber& number) {
    if (fresh_line_) return false;
    const char* p = cursor_;
    while (p != limit_ && is_blank(*p)) ++p;
    if (limit_ - p < kShortNumberWindow) return false;
    const char* end = scan_short_number(p, number);
    if (end == nullptr) return false;
    if (*end == '\r') {
      pass_to(end);
      current = next_any();
    } else {
      pass_to(end + 1);
      current = static_cast<unsigned char>(*end);
    }
    return true;
  }

  std::uint32_t position() const { return position_; }
  bool failed() const { return failed_; }

 private:
  // Room a short number and its separator read within: sign, 7 digits,
  // point, 7 digits, then a letter, sign and 4 digits, each word read whole.
  static constexpr std::ptrdiff_t kShortNumberWindow = 32;

  // Moves to `to` in the chunk, counting what it passes: no line end lies
  // in between.
  void pass_to(const char* to) {
    position_ += static_cast<std::uint32_t>(to - cursor_);
    cursor_ = to;
  }

  // [sign] digits [. digits] [exponent] of at most 7 digits before and 7
  // after the point and 4 in the exponent, as read_number would take it,
  // at `p` with kShortNumberWindow bytes readable: the separator after it,
  // or null for anything else.
  static const char* scan_short_number(const char* p, DecimalNumber& number) {
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int count = take_digit_word(p, number.digits.data());
    if (count == 8) return nullptr;
    int fraction = 0;
    if (*p == '.') {
      ++p;
      fraction = take_digit_word(p, number.digits.data() + count);
      if (fraction == 8) return nullptr;
      count += fraction;
    }
    if (count == 0) return nullptr;
    std::int32_t exponent = 0;
    if (!ends_plain_number(*p)) {  // most numbers end here, without an exponent
      if (!is_exponent_letter(*p) && !is_sign(*p)) return nullptr;
      p = scan_short_exponent(p, exponent);
      if (p == nullptr || !ends_plain_number(*p)) return nullptr;
    }
    number.negative = negative;
    number.digit_count = count;
    number.fraction_digits = fraction;
    number.exponent = exponent;
    return p;
  }

  // The digits at `p`, as values into `out` (eight bytes written), and `p`
  // moved past them: how many, 8 meaning eight or more.
  static int take_digit_word(const char*& p, std::uint8_t* out) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    word ^= 0x3030303030303030;  // a digit byte becomes its value
    std::memcpy(out, &word, sizeof word);
    // A byte is no digit if its high nibble, or its low nibble plus 6, has a bit set.
    constexpr std::uint64_t kHigh = 0xf0f0f0f0f0f0f0f0;
    std::uint64_t others = (word & kHigh) | (((word & 0x0f0f0f0f0f0f0f0f) + 0x0606060606060606) & kHigh);
    const int first_other = std::endian::native == std::endian::little ? std::countr_zero(others) : std::countl_zero(others);
    const int run = first_other / 8;  // 8 when all are digits
    p += run;
    return run;
  }

  // A letter and sign, a letter, or a sign, then at most 4 digits: the byte
  // after them, or null if more digits follow.
  static const char* scan_short_exponent(const char* p, std::int32_t& exponent) {
    if (!is_sign(*p)) ++p;
    const bool negative = *p == '-';
    if (is_sign(*p)) ++p;
    std::int32_t value = 0;
    for (int i = 0; is_digit(*p); ++i, ++p) {
      if (i == 4) return nullptr;
      value = value * 10 + (*p - '0');
    }
    exponent = negative ? -value : value;
    return p;
  }

  static bool ends_plain_number(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\r'; }

  static const char* find(const char* from, const char* to, char byte) {
    const void* at = std::memchr(from, byte, static_cast<std::size_t>(to - from));
    return at != nullptr ? static_cast<const char*>(at) : to;
  }

  [[gnu::noinline]] int next_any() {
    begin_character();
    if (ended_) return end_of_data();
    unsigned char byte = static_cast<unsigned char>(*cursor_++);
    ++position_;
    if (byte == '\r') {
      take_line_feed();
      if (failed_) return kEndOfData;  // the line end was never read whole
      return line_end();
    }
    line_has_bytes_ = true;
    return byte;
  }

  void begin_character() {
    if (fresh_line_) {
      position_ = 0;
      fresh_line_ = false;
    }
    if (!ended_ && cursor_ == limit_) refill();
    if (!ended_ && *cursor_ == kDataEndByte) ended_ = true;
  }

  void take_line_feed() {
    if (!ended_ && cursor_ == limit_) refill();
    if (ended_) return;
    if (*cursor_ == kDataEndByte) {
      ended_ = true;
      return;
    }
    ++cursor_;
  }

  int line_end() {
    line_has_bytes_ = false;
    fresh_line_ = true;
    return kLineEnd;
  }

  int end_of_data() {
    if (failed_ || !line_has_bytes_) return kEndOfData;
    ++position_;  // the unterminated last line ends here
    return line_end();
  }

  void refill() {
    ByteChunk chunk = source_.next_chunk();
    if (chunk.error != 0) failed_ = true;
    if (chunk.error != 0 || chunk.size == 0) {
      ended_ = true;
      return;
    }
    cursor_ = chunk.data;
    limit_ = chunk.data + chunk.size;
  }

  ByteSource& source_;
  const char* cursor_ = nullptr;
  const char* limit_ = nullptr;
  std::uint32_t position_ = 0;
  bool fresh_line_ = false;
  bool line_has_bytes_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

class TableReader {
 public:
  explicit TableReader(ByteSource& source) : in_(source) {}

  std::optional<ReaderFault> read(CoefficientTable& table) {
    if (auto fault = skip_header()) return fault;
    for (std::size_t number = 1; number <= kRowCount; ++number) {
      if (auto fault = read_row(table.rows[number - 1], number == 1)) return fault;
    }
    return std::nullopt;
  }

 private:
  ReaderFault fault(FailureCode code) const {
    return {code, {record_, has_bit(code, kValueFaultBit) ? in_.position() : 0}};
  }

  ReaderFault end_fault() const {
    return fault(in_.failed() ? FailureCode::read_failed : FailureCode::end_of_file);
  }

  // The first four line skips count a record each, even one that meets the
  // end of the file; the fifth counts none. A failed read is reported at
  // the line it was reading.
  std::optional<ReaderFault> skip_header() {
    record_ = 1;
    for (int line = 1; line <= kHeaderLines; ++line) {
      int end = in_.skip_line();
      if (end == kEndOfData && in_.failed()) return end_fault();
      if (line < kHeaderLines) ++record_;
      if (end == kEndOfData) return end_fault();
    }
    return std::nullopt;
  }

  // Passes blanks, tabs and line ends; false at the end of the data.
  bool skip_blanks_and_line_ends() {
    while (is_blank(current_) || current_ == kLineEnd) {
      if (current_ == kLineEnd) ++record_;
      current_ = in_.next();
    }
    return current_ != kEndOfData;
  }

  std::optional<ReaderFault> read_row(CoefficientRow& row, bool first_row) {
    // A row starts on a new line: whatever the previous row left of its
    // last line is passed over.
    if (!first_row && current_ != kLineEnd) in_.skip_line();
    ++record_;
    current_ = in_.next();

    bool comma_passed = true;  // a row starts as if a comma had just been read
    std::size_t column = 0;
    while (column < kColumnCount) {
      if (is_blank(current_)) {
        DecimalNumber number;
        if (in_.take_blanks_and_number(current_, number)) {
          comma_passed = false;
          row.*kColumns[column++] = convert_number(number);
          continue;
        }
      }
      if (!skip_blanks_and_line_ends()) return end_fault();
      if (current_ == ',' && !comma_passed) {
        comma_passed = true;
        current_ = in_.next();
        if (!skip_blanks_and_line_ends()) return end_fault();
      }
      if (current_ == ',') {  // a null value; the comma separates the next one
        comma_passed = false;
        ++column;
        continue;
      }
      if (current_ == '/') break;  // the rest of the row is null
      comma_passed = false;

      DecimalNumber number;
      int chars = 0;
      std::uint32_t repeat = 1;
      bool null_value = false;
      bool plain = in_.take_plain_number(current_, number);
      if (plain) current_ = in_.next();
      if (!plain && is_digit(current_)) {
        if (auto fault = read_digits(number, chars, false)) return fault;
        if (current_ == '*') {
          repeat = repeat_count(number);
          if (repeat == 0) return fault(FailureCode::zero_repeat_count);
          number = DecimalNumber{};
          chars = 0;
          current_ = in_.next();
          null_value = is_separator(current_);
        }
      }
      if (!plain && !null_value) {
        if (auto fault = read_number(number, chars)) return fault;
      }
      float value = null_value ? 0.0f : convert_number(number);
      std::size_t filled = std::min<std::size_t>(repeat, kColumnCount - column);
      for (std::size_t i = 0; i < filled; ++i) row.*kColumns[column++] = value;
    }
    return std::nullopt;
  }

  std::optional<ReaderFault> read_digits(DecimalNumber& number, int& chars, bool fraction) {
    while (is_digit(current_)) {
      if (++chars > kMaxNumberChars) return fault(FailureCode::not_a_number);
      number.digits[number.digit_count++] = static_cast<std::uint8_t>(current_ - '0');
      if (fraction) ++number.fraction_digits;
      current_ = in_.next();
    }
    return std::nullopt;
  }

  static std::uint32_t repeat_count(const DecimalNumber& number) {
    std::uint32_t count = 0;
    for (int i = 0; i < number.digit_count; ++i) {
      count = std::min(count * 10 + number.digits[i], kRepeatLimit);
    }
    return count;
  }

  // Reads a number from the current character on; digits already in
  // `number` (read while looking for a repeat count) are its first digits.
  std::optional<ReaderFault> read_number(DecimalNumber& number, int& chars) {
    if (chars == 0 && is_sign(current_)) {
      number.negative = current_ == '-';
      ++chars;
      current_ = in_.next();
    }
    if (auto fault = read_digits(number, chars, false)) return fault;
    if (current_ == '.') {
      current_ = in_.next();
      if (auto fault = read_digits(number, chars, true)) return fault;
    }
    if (number.digit_count == 0) return fault(FailureCode::not_a_number);

    bool has_exponent = false;
    if (is_exponent_letter(current_)) {
      has_exponent = true;
      current_ = in_.next();
    }
    if (is_sign(current_) || has_exponent) {
      bool negative = current_ == '-';
      int exponent_chars = 0;
      if (is_sign(current_)) {
        ++exponent_chars;
        current_ = in_.next();
      }
      std::int32_t exponent = 0;
      while (is_digit(current_)) {
        if (++exponent_chars > kMaxNumberChars) return fault(FailureCode::not_a_number);
        exponent = std::min(exponent * 10 + (current_ - '0'), DecimalNumber::kExponentLimit);
        current_ = in_.next();
      }
      number.exponent = negative ? -exponent : exponent;
    }

    if (current_ == kEndOfData) return end_fault();
    if (!is_separator(current_)) return fault(FailureCode::bad_separator);
    return std::nullopt;
  }

  LineReader in_;
  std::uint32_t record_ = 0;
  int current_ = 0;
};

}  // namespace

std::optional<ReaderFault> read_coefficient_table(ByteSource& source, CoefficientTable& table) {
  table = CoefficientTable{};
  TableReader reader(source);
  return reader.read(table);
}

}  // namespace vesk
