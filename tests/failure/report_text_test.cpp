/*
 * Checks the text of a failure report as laid out from a failure code, an optional file, a message
 * text and a position label. The code decides which file details follow the text, and the whole is
 * then broken into lines ended by CR LF. The short notices that stand in for a report are checked
 * last, and they end without a line break.
 */
#include "failure/report_text.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::failure;
using namespace io;

namespace {

OpenFile file(std::uint16_t unit, const char* name, std::uint32_t record, std::uint32_t position) {
  OpenFile file;
  file.unit = unit;
  file.name = name;
  file.place = {record, position};
  return file;
}

const OpenFile kCoefficients = file(10, "VESK_COEFS.TXT", 5, 0);
const OpenFile kValueFault = file(10, "VESK_COEFS.TXT", 6, 11);
// Its record number must not show up in the cases for open_refused and no_buffer_memory: the code,
// not the file, selects the details.
const OpenFile kReport = file(11, "VESK_TABLES.OUT", 240, 0);

struct Case {
  const char* what;
  FailureCode code;
  // Null when no file is involved; the text is then followed by the full stop alone.
  const OpenFile* site;
  std::string text;
  std::string expected;
};

TEST(ReportText, LaysOutTextDetailsAndLineBreaks) {
  const std::string xs(100, 'x');
  const std::string x79(79, 'x');
  const std::string y100(100, 'y');
  const std::string long_text =
      "The file ended before all its data was read: the coefficient file needs 5 header lines and then "
      "24 rows of 24 numbers";
  // In the long text the first 80 characters end with "5 header", so the last blank among them is
  // the 74th; the line ends after 73 characters and the blank opens the next one. With 78 x the
  // full stop is the 79th character, which forces a break, and the report's own line end then
  // leaves an empty line. With 79 x, a blank and 100 y, the second line opens with that blank and
  // is cut after 78 y, leaving 22.
  const Case cases[] = {
      {"file and record details", FailureCode::end_of_file, &kCoefficients, "End of file",
       "End of file, FILE=VESK_COEFS.TXT, UNIT=10 RECORD=5 POSITION=0.\r\n"},
      {"a value fault's position", FailureCode::not_a_number, &kValueFault, "Not a number",
       "Not a number, FILE=VESK_COEFS.TXT, UNIT=10 RECORD=6 POSITION=11.\r\n"},
      {"file details only", FailureCode::open_refused, &kReport, "Cannot open",
       "Cannot open, FILE=VESK_TABLES.OUT, UNIT=11.\r\n"},
      {"no details for a code without them", FailureCode::no_buffer_memory, &kReport, "No memory", "No memory.\r\n"},
      {"no file at all", FailureCode::negative_square_root, nullptr, "Negative root", "Negative root.\r\n"},
      {"broken before the last blank among the first 80 characters", FailureCode::end_of_file, &kCoefficients,
       long_text,
       "The file ended before all its data was read: the coefficient file needs 5\r\n"
       " header lines and then 24 rows of 24 numbers, FILE=VESK_COEFS.TXT, UNIT=10\r\n"
       " RECORD=5 POSITION=0.\r\n"},
      {"no blank: broken after the 79th character", FailureCode::negative_square_root, nullptr, xs,
       std::string(79, 'x') + "\r\n" + std::string(21, 'x') + ".\r\n"},
      {"a line that reaches 79 characters is broken, even at the end", FailureCode::negative_square_root, nullptr,
       std::string(78, 'x'), std::string(78, 'x') + ".\r\n\r\n"},
      {"a blank that opens the line does not count", FailureCode::negative_square_root, nullptr, x79 + " " + y100,
       x79 + "\r\n" + " " + std::string(78, 'y') + "\r\n" + std::string(22, 'y') + ".\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble_report(c.code, c.site, c.text, " POSITION=").text(), c.expected) << c.what;
  }
}

TEST(ReportText, AreaHoldsAtMost255Characters) {
  std::string words;
  while (words.size() < 400) words += "word ";
  std::string report(assemble_report(FailureCode::end_of_file, &kCoefficients, words, " POSITION=").text());
  // The 400 characters of words alone overfill the area, so the file details and the full stop are
  // lost; the line breaks count towards the 255.
  EXPECT_EQ(report.size(), 255u);
  EXPECT_EQ(report.substr(0, 79), words.substr(0, 79));
  // Every fifth character is a blank, so the 80th is one: the first line takes 79 characters and
  // the blank moves to the next.
  EXPECT_EQ(report.substr(79, 3), "\r\n ");
}

TEST(ReportText, Notices) {
  EXPECT_EQ(cannot_open_notice("VESK_TABLES.MSG", FailureCode::end_of_file).text(),
            "Cannot open error file \"VESK_TABLES.MSG\", error # 94");
  EXPECT_EQ(incompatible_notice("VESK_TABLES.MSG", FailureCode::file_held).text(),
            "Incompatible error file \"VESK_TABLES.MSG\", error # 160");
  EXPECT_EQ(missing_text_notice(FailureCode::negative_square_root).text(), "Missing error text, error # 22");
}

}  // namespace
