/*
 * Checks read_coefficient_table on files built in memory, and find_period_row on a table read that
 * way. A test puts a crafted row behind a five-line header, or crafts the whole file, hands it to
 * a MemorySource that yields it in chunks of a given size, and reads it into a fresh
 * CoefficientTable. It then looks at the values, or at the number, record and position of the
 * returned fault. Plain row n starts with n, so the T of rows 2 and 24 shows whether the crafted
 * row took exactly its own lines. Many cases run with several chunk sizes, because the result must
 * not depend on where a chunk ends.
 */
#include "core/internal.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/memory_source.h"

using namespace vesk;

namespace {

// Five lines of 8 bytes each, so the rows start at byte 41 of the file and in record 6. The fault
// positions and chunk sizes below count on this.
const std::string kHeader = "line 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n";

// Row n (from 2 on) of a well-formed file: the row number, then 23 ones.
std::string plain_row(int n) {
  std::string row = std::to_string(n);
  for (int i = 1; i < 24; ++i) row += " 1";
  return row + "\r\n";
}

// Both ends are included.
std::string plain_rows(int from, int to) {
  std::string rows;
  for (int n = from; n <= to; ++n) rows += plain_row(n);
  return rows;
}

// A file whose first row is `first_row` (line end included) and whose
// other rows are plain.
std::string file_with_first_row(const std::string& first_row) { return kHeader + first_row + plain_rows(2, 24); }

// A plain file is 40 + 9 * 49 + 15 * 50 = 1231 bytes, so the default chunk size delivers it in one
// piece. An empty result means that the table was read.
std::optional<ReaderFault> read(const std::string& bytes, CoefficientTable& table, std::size_t chunk = 4096) {
  MemorySource source(bytes, chunk);
  return read_coefficient_table(source, table);
}

// Follows the order of kColumns, so element i is what the tests report as column i + 1.
std::vector<float> columns(const CoefficientRow& row) {
  std::vector<float> values;
  for (auto column : kColumns) values.push_back(row.*column);
  return values;
}

// Each one brings its own leading blank, so the text can follow a number directly. Callers use it
// to fill a row up to 24 values: "0.5,0.5" needs ones(22). A shorter row without a slash would go
// on into the next line and use up row 2.
std::string ones(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " 1";
  return text;
}

constexpr float inf = std::numeric_limits<float>::infinity();

// Where the expected values end in an extra 1, the first filler column is compared too, which
// shows that the snippet gave neither too many values nor too few.
struct SnippetCase {
  std::string first_row;
  std::vector<float> leading;  // expected first columns of row 1
};

TEST(CoefficientReader, ReadsTheFreeFormSyntax) {
  const SnippetCase cases[] = {
      {"0.5,0.5" + ones(22) + "\r\n", {0.5f, 0.5f, 1}},
      {"0.5 , 0.5" + ones(22) + "\r\n", {0.5f, 0.5f, 1}},
      {"0.5\t0.5" + ones(22) + "\r\n", {0.5f, 0.5f, 1}},
      {"2*0.5" + ones(22) + "\r\n", {0.5f, 0.5f, 1}},
      {"1.0E3 1.0e+3 1D3 1.0+3 1000 1d+3 10000e-1" + ones(17) + "\r\n", {1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {"0.01 0.010 1.0E-2 1d-2 +.01 1-2" + ones(18) + "\r\n", {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f}},
      {"1.5-3 5. .5 -2.25 1.5E 1.5e+ 1.5+" + ones(17) + "\r\n", {0.0015f, 5, 0.5f, -2.25f, 1.5f, 1.5f, 1.5f}},
      {"1e39 -1e39 1e-50 1e400 0e999999999999 1e-99999999999 1e99999999999" + ones(17) + "\r\n",
       {inf, -inf, 0, inf, 0, 0, inf}},
      {"123456789012345678901234567890 0.00000000000000000000000000001" + ones(22) + "\r\n", {1.2345679e29f, 1e-29f}},
      // Nulls read as zero: two commas, a leading comma, a repeat of nulls.
      {"1,,3" + ones(21) + "\r\n", {1, 0, 3, 1}},
      {" ,2" + ones(22) + "\r\n", {0, 2, 1}},
      {"3* 4" + ones(20) + "\r\n", {0, 0, 0, 4, 1}},
      {"2*,5" + ones(21) + "\r\n", {0, 0, 5, 1}},
      // A row split over lines, with empty lines between its numbers.
      {"7 8\r\n\r\n  \r\n9" + ones(21) + "\r\n", {7, 8, 9, 1}},
      // A slash ends a number of any form and nulls the rest of the row.
      {"2 1e3/ 99\r\n", {2, 1000, 0, 0}},
      // A number ended by the line end; a tab and blanks before a row.
      {"\t 6" + ones(23) + "\r\n", {6, 1}},
  };
  for (const SnippetCase& c : cases) {
    // One-byte chunks cut every number, repeat and line end between its characters; 4096 gives the
    // same file whole.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      CoefficientTable table;
      std::optional<ReaderFault> fault = read(file_with_first_row(c.first_row), table, chunk);
      ASSERT_FALSE(fault) << c.first_row << " error " << error_number(fault->code);
      std::vector<float> got = columns(table.row(1));
      for (std::size_t i = 0; i < c.leading.size(); ++i) {
        // The comparison is exact: "0.01" must give the very float that the literal 0.01f is. It
        // cannot tell -0 from 0, so NegativeZeroKeepsItsSign looks at the sign bit instead.
        EXPECT_EQ(got[i], c.leading[i]) << c.first_row << " column " << i + 1 << " chunk " << chunk;
      }
      EXPECT_EQ(table.row(2).T, 2.0f) << c.first_row;
      EXPECT_EQ(table.row(24).T, 24.0f) << c.first_row;
    }
  }
}

// Digit runs of 7 to 12 digits: for some chunk size each run meets the end
// of a chunk with fewer than eight of its bytes left.
TEST(CoefficientReader, NumbersReadAlikeInChunksOfAnySize) {
  const std::string bytes = file_with_first_row("12345678 1234567.5 -7654321 000000012.25" + ones(20) + "\r\n");
  // These values all fit a float's 24-bit significand exactly (12345678 is below 2^24 = 16777216),
  // so a digit lost or doubled at a chunk's end cannot hide behind rounding.
  const std::vector<float> leading = {12345678, 1234567.5f, -7654321, 12.25f, 1};
  // The first number starts after 40 header bytes, so a chunk of 47, for example, ends after seven
  // of the eight digits of 12345678.
  for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
    CoefficientTable table;
    ASSERT_FALSE(read(bytes, table, chunk)) << chunk;
    std::vector<float> got = columns(table.row(1));
    for (std::size_t i = 0; i < leading.size(); ++i)
      EXPECT_EQ(got[i], leading[i]) << "column " << i + 1 << " chunk " << chunk;
    EXPECT_EQ(table.row(24).T, 24.0f) << chunk;
  }
}

TEST(CoefficientReader, NegativeZeroKeepsItsSign) {
  CoefficientTable table;
  ASSERT_FALSE(read(file_with_first_row("-0" + ones(23) + "\r\n"), table));
  EXPECT_TRUE(std::signbit(table.row(1).T));
}

TEST(CoefficientReader, RowEndsAtItsTwentyFourthValue) {
  struct Case {
    const char* what;
    std::string first_row;
  };
  // In "5 30*1" the 5 and 23 of the repeats fill the row and the other 7 are dropped. 4294967296
  // is 2^32, which would wrap to 0 in a 32-bit counter, and a count of zero is a fault (126 in the
  // fault cases below).
  const Case cases[] = {
      {"26 numbers: the last two ignored", "5" + ones(23) + " 99 98\r\n"},
      {"a slash ends the row", "5 1 /  99\r\n"},
      {"a repeat never carries into the next row", "5 30*1\r\n"},
      {"a repeat of nulls never carries either", "5 30*\r\n"},
      {"anything after the 24th value", "5" + ones(23) + " x y z ,,, / \r\n"},
      {"a repeat count past 2^32 is as good as any large one", "5 4294967296*1\r\n"},
  };
  for (const Case& c : cases) {
    CoefficientTable table;
    ASSERT_FALSE(read(file_with_first_row(c.first_row), table)) << c.what;
    EXPECT_EQ(table.row(1).T, 5.0f) << c.what;
    EXPECT_EQ(table.row(2).T, 2.0f) << c.what;
    EXPECT_EQ(table.row(24).T, 24.0f) << c.what;
  }
  CoefficientTable table;
  ASSERT_FALSE(read(file_with_first_row("5 1 /  99\r\n"), table));
  // c0 takes the 1 before the slash; c1 comes after it and reads as null, not as 99.
  EXPECT_EQ(table.row(1).c0, 1.0f);
  EXPECT_EQ(table.row(1).c1, 0.0f);
}

TEST(CoefficientReader, LineRules) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string rows = plain_rows(1, 24);
  // Takes off the two bytes of the last "\r\n", so the file ends right after a digit.
  std::string unterminated = rows.substr(0, rows.size() - 2);
  // The header must come to exactly five lines in each case. In "h\rX" the X is the second byte of
  // the line end, and "a\nb" is a single line, so a to f also make five.
  const Case cases[] = {
      {"five empty header lines", "\r\n\r\n\r\n\r\n\r\n" + rows},
      {"last line without line end", kHeader + unterminated},
      {"Ctrl-Z after the last row", kHeader + rows + "\x1a" + "garbage"},
      {"Ctrl-Z ending the last line", kHeader + unterminated + "\x1a\r\n"},
      {"a carriage return takes any byte after it", "h\rXh\rXh\rXh\rXh\rX" + rows},
      {"lines after the last row are never read", kHeader + rows + "x y z\r\n\x01\x02"},
      {"a line feed alone belongs to its line", "a\nb\r\nc\r\nd\r\ne\r\nf\r\n" + rows.substr(0, 0) + rows},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
      CoefficientTable table;
      std::optional<ReaderFault> fault = read(c.bytes, table, chunk);
      EXPECT_FALSE(fault) << c.what << ": error " << (fault ? error_number(fault->code) : 0);
      EXPECT_EQ(table.row(24).T, 24.0f) << c.what;
    }
  }
}

// Records and positions count from 1, and the header's lines count as records, so row 1 is record
// 6. A fault at the end of the file (94) has position 0.
struct FaultCase {
  const char* what;
  std::string bytes;
  int error;
  std::uint32_t record;
  std::uint32_t position;
};

TEST(CoefficientReader, FaultsGiveErrorRecordAndPosition) {
  std::string rows = plain_rows(1, 24);
  // One more than the 30 characters a mantissa may have. The sign counts and the point does not: a
  // sign, 22 digits, a point and 8 digits fail at position 32, on the 31st counted character.
  std::string thirty_one(31, '1');
  // For error 94 the expected record is the number of lines plus 2 when the file has two lines or
  // fewer, and plus 1 from four lines on: 0 lines give 2, 2 give 4, 4 give 5 and 29 give 30.
  const FaultCase cases[] = {
      {"a letter as third number", file_with_first_row("0.010 1.5 x" + ones(21) + "\r\n"), 113, 6, 11},
      {"an empty file", "", 94, 2, 0},
      {"two lines", "a\r\nb\r\n", 94, 4, 0},
      {"four lines", "a\r\nb\r\nc\r\nd\r\n", 94, 5, 0},
      {"line feeds alone", "a\nb\nc\nd\ne\n" + std::string("1 2 3\n"), 94, 3, 0},
      {"a four-line header loses a row", "a\r\nb\r\nc\r\nd\r\n" + rows, 94, 29, 0},
      {"23 numbers on the first row", kHeader + "1" + ones(22) + "\r\n" + plain_rows(2, 24), 94, 30, 0},
      {"Ctrl-Z inside the rows", kHeader + plain_rows(1, 3) + "\x1a" + plain_rows(4, 24), 94, 9, 0},
      {"a letter after a number", file_with_first_row("1.5x\r\n"), 112, 6, 4},
      {"a colon, the byte after 9, after a number", file_with_first_row("1:\r\n"), 112, 6, 2},
      {"a second point", file_with_first_row("1 2.5.1\r\n"), 112, 6, 6},
      {"Q is no exponent letter", file_with_first_row("1.0Q3\r\n"), 112, 6, 4},
      {"a signed repeat count", file_with_first_row("-3*1\r\n"), 112, 6, 3},
      {"a repeat count of zero", file_with_first_row("1 0*1.5\r\n"), 126, 6, 4},
      {"31 mantissa characters", file_with_first_row(thirty_one + "\r\n"), 113, 6, 31},
      {"a sign and 30 digits", file_with_first_row("-" + std::string(30, '2') + "\r\n"), 113, 6, 31},
      {"a sign and 30 digits around a point",
       file_with_first_row("-" + std::string(22, '2') + "." + std::string(8, '2') + "\r\n"), 113, 6, 32},
      {"31 exponent characters", file_with_first_row("1E-" + std::string(30, '0') + "\r\n"), 113, 6, 33},
      {"a sign with no digit", file_with_first_row("+ 1\r\n"), 113, 6, 2},
      {"a point with no digit", file_with_first_row("1 .e5\r\n"), 113, 6, 4},
      {"a line feed where a number must begin", file_with_first_row("1 \n2\r\n"), 113, 6, 3},
      {"an asterisk", file_with_first_row("1 *2\r\n"), 113, 6, 3},
      {"a quote on a continuation line", file_with_first_row("1 2\r\n\r\n'3'\r\n"), 113, 8, 1},
      {"a letter after a repeat", file_with_first_row("2*x\r\n"), 113, 6, 3},
      // The unterminated last line's end counts as one more character.
      {"a sign alone at the end of an unterminated last line", kHeader + plain_rows(1, 23) + "24" + ones(22) + " +",
       113, 29, 2 + 44 + 2 + 1},
  };
  for (const FaultCase& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      CoefficientTable table;
      std::optional<ReaderFault> fault = read(c.bytes, table, chunk);
      // Stops the test here if there is no fault, since the checks below dereference it.
      ASSERT_TRUE(fault) << c.what;
      EXPECT_EQ(error_number(fault->code), c.error) << c.what;
      EXPECT_EQ(fault->place.record, c.record) << c.what;
      EXPECT_EQ(fault->place.position, c.position) << c.what;
    }
  }
}

TEST(CoefficientReader, AFailedReadIsReadFailure) {
  // The header's lines are 8 bytes each: three chunks of 16 end in line 6,
  // and chunks of 7 and 39 end between a carriage return and its line feed.
  std::string bytes = file_with_first_row(plain_row(1));
  struct Case {
    std::size_t chunk;
    int chunks;
    std::uint32_t record;
  };
  // A chunk of 41 ends just after the first digit of row 1, where the
  // failed read meets a number that still waits for its separator.
  for (Case c : {Case{16, 0, 1}, Case{16, 2, 5}, Case{16, 3, 6}, Case{7, 1, 1}, Case{39, 1, 5}, Case{41, 1, 6}}) {
    // c.chunks is how many chunks arrive before the read fails. With 16 and 2, the 32 bytes are
    // four whole lines, so the failure falls in record 5.
    MemorySource source(bytes, c.chunk, c.chunks);
    CoefficientTable table;
    std::optional<ReaderFault> fault = read_coefficient_table(source, table);
    ASSERT_TRUE(fault);
    EXPECT_EQ(error_number(fault->code), 124) << c.chunks;
    EXPECT_EQ(fault->place.record, c.record) << c.chunks;
    EXPECT_EQ(fault->place.position, 0u);
  }
}

TEST(RowSearch, FirstExactMatchOrNone) {
  CoefficientTable table;
  ASSERT_FALSE(read(kHeader + plain_rows(1, 24), table));
  // rows counts from 0 but the search returns row numbers from 1: rows[4] is row 5. Rows 5 and 10
  // share a value, so the result also shows that the first match wins.
  table.rows[4].T = 0.01f;
  table.rows[9].T = 0.01f;
  table.rows[6].T = -1.0f;
  EXPECT_EQ(find_period_row(table, 0.01f), 5u);
  EXPECT_EQ(find_period_row(table, -1.0f), 7u);
  EXPECT_EQ(find_period_row(table, 24.0f), 24u);
  // No tolerance is allowed, however near the value is to a row's T.
  EXPECT_FALSE(find_period_row(table, 0.0100001f));
  EXPECT_FALSE(find_period_row(table, 99.0f));
}

}  // namespace
