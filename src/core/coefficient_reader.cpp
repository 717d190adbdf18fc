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

  // The bytes after the last character taken that the chunk already read
  // holds; none at the start of a line. They may hold a line end or the
  // data-end byte: pass() only over bytes known to be neither.
  std::size_t readable() const { return fresh_line_ ? 0 : static_cast<std::size_t>(limit_ - cursor_); }
  const char* unread() const { return cursor_; }
  void pass(std::size_t count) {
    if (count == 0) return;
    cursor_ += count;
    position_ += static_cast<std::uint32_t>(count);
    line_has_bytes_ = true;
  }

  std::uint32_t position() const { return position_; }
  bool failed() const { return failed_; }

 private:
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

// The characters of a LineReader taken through a copy of its place in the
// chunk, which the compiler can keep in registers across a row; a line
// end, the data-end byte and the chunk's end go through the LineReader
// itself. The LineReader is brought up to date by lines(), and when the
// window closes.
class CharWindow {
 public:
  explicit CharWindow(LineReader& lines) : lines_(lines) { reopen(); }
  ~CharWindow() { lines(); }
  CharWindow(const CharWindow&) = delete;
  CharWindow& operator=(const CharWindow&) = delete;

  int current = 0;  // the character taken last

  void take() { current = next(); }

  // Where the last character taken lies, when it is a byte (the line
  // reader gives every byte from its chunk, just before where it stands),
  // and how many bytes lie from there to the end of the chunk. pass() goes
  // on over bytes known to be no line end or data-end byte.
  const char* last_taken() const { return cursor_ - 1; }
  std::size_t readable_from(const char* byte) const { return static_cast<std::size_t>(limit_ - byte); }
  void pass(std::size_t count) { cursor_ += count; }

  LineReader& lines() {
    lines_.pass(static_cast<std::size_t>(cursor_ - synced_));
    synced_ = cursor_;
    return lines_;
  }

 private:
  int next() {
    if (cursor_ != limit_) {
      unsigned char byte = static_cast<unsigned char>(*cursor_);
      if (byte > kDataEndByte || (byte != '\r' && byte != kDataEndByte)) {
        ++cursor_;
        return byte;
      }
    }
    int c = lines().next();
    reopen();
    return c;
  }

  void reopen() {
    synced_ = cursor_ = lines_.unread();
    limit_ = cursor_ + lines_.readable();
  }

  LineReader& lines_;
  const char* synced_ = nullptr;  // where the LineReader stands
  const char* cursor_ = nullptr;
  const char* limit_ = nullptr;
};

// A value of a row: a number, or a null value, `repeat` times.
struct Value {
  float number = 0.0f;
  std::uint32_t repeat = 1;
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
  ReaderFault fault(FailureCode code, LineReader& lines) const {
    return {code, {record_, has_bit(code, kValueFaultBit) ? lines.position() : 0}};
  }
  ReaderFault fault(FailureCode code, CharWindow& chars) const { return fault(code, chars.lines()); }

  ReaderFault end_fault(LineReader& lines) const {
    return fault(lines.failed() ? FailureCode::read_failed : FailureCode::end_of_file, lines);
  }
  ReaderFault end_fault(CharWindow& chars) const { return end_fault(chars.lines()); }

  // The first four line skips count a record each, even one that meets the
  // end of the file; the fifth counts none. A failed read is reported at
  // the line it was reading.
  std::optional<ReaderFault> skip_header() {
    record_ = 1;
    for (int line = 1; line <= kHeaderLines; ++line) {
      int end = in_.skip_line();
      if (end == kEndOfData && in_.failed()) return end_fault(in_);
      if (line < kHeaderLines) ++record_;
      if (end == kEndOfData) return end_fault(in_);
    }
    return std::nullopt;
  }

  // Passes blanks, tabs and line ends; false at the end of the data.
  [[gnu::always_inline]] bool skip_blanks_and_line_ends(CharWindow& chars) {
    while (is_blank(chars.current) || chars.current == kLineEnd) {
      if (chars.current == kLineEnd) ++record_;
      chars.take();
    }
    return chars.current != kEndOfData;
  }

  std::optional<ReaderFault> read_row(CoefficientRow& row, bool first_row) {
    // A row starts on a new line: whatever the previous row left of its
    // last line is passed over.
    if (!first_row && current_ != kLineEnd) in_.skip_line();
    ++record_;
    CharWindow chars(in_);
    chars.take();
    std::optional<ReaderFault> fault = read_values(row, chars);
    current_ = chars.current;
    return fault;
  }

  std::optional<ReaderFault> read_values(CoefficientRow& row, CharWindow& chars) {
    bool comma_passed = true;  // a row starts as if a comma had just been read
    std::size_t column = 0;
    while (column < kColumnCount) {
      if (!skip_blanks_and_line_ends(chars)) return end_fault(chars);
      if (chars.current == ',' && !comma_passed) {
        comma_passed = true;
        chars.take();
        if (!skip_blanks_and_line_ends(chars)) return end_fault(chars);
      }
      if (chars.current == ',') {  // a null value; the comma separates the next one
        comma_passed = false;
        ++column;
        continue;
      }
      if (chars.current == '/') break;  // the rest of the row is null
      comma_passed = false;

      Value value;
      if (std::optional<FailureCode> code = read_value(chars, value)) return fault(*code, chars);
      if (value.repeat == 1) {
        row.*kColumns[column++] = value.number;
        continue;
      }
      std::size_t filled = std::min<std::size_t>(value.repeat, kColumnCount - column);
      for (std::size_t i = 0; i < filled; ++i) row.*kColumns[column++] = value.number;
    }
    return std::nullopt;
  }

  // The number syntax, in full: [count "*"] then a null value (a separator
  // right after the "*") or [sign] digits [. digits] [exponent], where the
  // exponent is a letter, a letter and a sign, or a sign, then digits; at
  // most 30 characters before the exponent and 30 in it; then a separator,
  // which is left as the current character. Gives the fault's code, if any
  // (its place is where the reading stopped).
  // The number's digits go into `number` as they are read; its other
  // fields are filled just before its conversion.
  [[gnu::always_inline]] std::optional<FailureCode> read_value(CharWindow& chars, Value& value) {
    DecimalNumber number;
    int digit_count = 0;
    int chars_read = 0;             // of the repeat count, then of the number before its exponent
    if (is_digit(chars.current)) {  // a repeat count, or the number's first digits
      if (!read_digits(chars, number, digit_count, chars_read)) return FailureCode::not_a_number;
      if (chars.current == '*') {
        value.repeat = repeat_count(number, digit_count);
        if (value.repeat == 0) return FailureCode::zero_repeat_count;
        number = DecimalNumber{};
        digit_count = 0;
        chars_read = 0;
        chars.take();
        if (is_separator(chars.current)) return std::nullopt;  // null values
      }
    }
    bool negative = false;
    if (chars_read == 0 && is_sign(chars.current)) {
      negative = chars.current == '-';
      ++chars_read;
      chars.take();
    }
    if (!read_digits(chars, number, digit_count, chars_read)) return FailureCode::not_a_number;
    int fraction_digits = 0;
    if (chars.current == '.') {
      chars.take();
      const int integer_digits = digit_count;
      const bool within_limit = read_digits(chars, number, digit_count, chars_read);
      fraction_digits = digit_count - integer_digits;
      if (!within_limit) return FailureCode::not_a_number;
    }
    if (digit_count == 0) return FailureCode::not_a_number;

    std::int32_t exponent = 0;
    if (!is_separator(chars.current)) {  // most numbers end here; no separator opens an exponent
      bool has_exponent = false;
      if (is_exponent_letter(chars.current)) {
        has_exponent = true;
        chars.take();
      }
      if (is_sign(chars.current) || has_exponent) {
        const bool negative_exponent = chars.current == '-';
        int exponent_chars = 0;
        if (is_sign(chars.current)) {
          ++exponent_chars;
          chars.take();
        }
        while (is_digit(chars.current)) {
          if (++exponent_chars > kMaxNumberChars) return FailureCode::not_a_number;
          exponent = std::min(exponent * 10 + (chars.current - '0'), DecimalNumber::kExponentLimit);
          chars.take();
        }
        if (negative_exponent) exponent = -exponent;
      }
      if (chars.current == kEndOfData)
        return chars.lines().failed() ? FailureCode::read_failed : FailureCode::end_of_file;
      if (!is_separator(chars.current)) return FailureCode::bad_separator;
    }
    number.negative = negative;
    number.digit_count = digit_count;
    number.fraction_digits = fraction_digits;
    number.exponent = exponent;
    value.number = convert_number(number);
    return std::nullopt;
  }

  // A run of digits from the current character on, into number.digits from
  // `digit_count` on, each counted in `chars_read`. Where eight bytes are
  // readable from the current character on, the digits are taken a word at
  // a time (SWAR digit detection, as popularised by fast_float and
  // simdjson); near the end of the chunk and near the digit limit, byte by
  // byte, so that a fault is found at the same character either way. False
  // at the digit past the limit.
  [[gnu::always_inline]] bool read_digits(CharWindow& chars, DecimalNumber& number, int& digit_count, int& chars_read) {
    while (is_digit(chars.current)) {
      const char* at = chars.last_taken();
      if (chars.readable_from(at) >= kWord && digit_count + static_cast<int>(kWord) <= DecimalNumber::kMaxDigits) {
        const int run = digit_word(at, number.digits.data() + digit_count);  // 1 or more: *at is a digit
        if (chars_read + run <= kMaxNumberChars) {
          chars_read += run;
          digit_count += run;
          chars.pass(static_cast<std::size_t>(run - 1));
          chars.take();
          if (run != static_cast<int>(kWord)) break;  // the byte after the run is no digit
          continue;
        }
      }
      if (++chars_read > kMaxNumberChars) return false;
      number.digits[static_cast<std::size_t>(digit_count++)] = static_cast<std::uint8_t>(chars.current - '0');
      chars.take();
    }
    return true;
  }

  static constexpr std::size_t kWord = sizeof(std::uint64_t);

  // The eight bytes at `p` as digit values into `out` (all eight written;
  // only the leading digits mean anything): how many digits lead.
  static int digit_word(const char* p, std::uint8_t* out) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    word ^= 0x3030303030303030;  // a digit byte becomes its value
    std::memcpy(out, &word, sizeof word);
    // A byte is no digit if its high nibble, or its low nibble plus 6, has a bit set.
    constexpr std::uint64_t kHigh = 0xf0f0f0f0f0f0f0f0;
    std::uint64_t others = (word & kHigh) | (((word & 0x0f0f0f0f0f0f0f0f) + 0x0606060606060606) & kHigh);
    const int first_other =
        std::endian::native == std::endian::little ? std::countr_zero(others) : std::countl_zero(others);
    return first_other / 8;  // 8 when all are digits
  }

  static std::uint32_t repeat_count(const DecimalNumber& number, int digit_count) {
    std::uint32_t count = 0;
    for (int i = 0; i < digit_count; ++i) {
      count = std::min(count * 10 + number.digits[static_cast<std::size_t>(i)], kRepeatLimit);
    }
    return count;
  }

  LineReader in_;
  std::uint32_t record_ = 0;
  int current_ = 0;  // what ended the last row read
};

}  // namespace

std::optional<ReaderFault> read_coefficient_table(ByteSource& source, CoefficientTable& table) {
  table = CoefficientTable{};
  TableReader reader(source);
  return reader.read(table);
}

}  // namespace vesk
