/*
 * Gives whole message files as strings to the parser and checks which ones yield a catalog of
 * texts by error number and which are refused outright. A usable file opens with the signature
 * line and must hold a position label. The last test turns a PATH value into the ordered list of
 * places to look for the message file.
 */
#include "failure/message_file.h"

#include <gtest/gtest.h>

#include "support/program_run.h"

using namespace vesk;
using namespace vesk::failure;

namespace {

const std::string kSignature = "VESK_TABLES messages, format 1";

TEST(MessageFile, ParsesTextsAndLabel) {
  for (const char* line_end : {"\n", "\r\n"}) {
    std::string le = line_end;
    std::optional<MessageCatalog> catalog = parse_message_file(
        kSignature + le + "# a comment" + le + le + "label= AT=" + le + "94=End of file" + le + "22=Root" + le);
    ASSERT_TRUE(catalog);
    // Only the first equals sign splits an entry, so the label keeps its leading blank and its own
    // equals sign.
    EXPECT_EQ(catalog->position_label, " AT=");
    EXPECT_EQ(catalog->texts.at(error_number(FailureCode::end_of_file)), "End of file");
    EXPECT_EQ(catalog->texts.at(error_number(FailureCode::negative_square_root)), "Root");
    // A number without a line is merely absent from the catalog; the file stays usable.
    EXPECT_FALSE(catalog->texts.contains(error_number(FailureCode::file_held)));
  }
}

TEST(MessageFile, DamagedFilesAreNotUsable) {
  const std::string good = kSignature + "\nlabel= AT=\n94=End of file\n";
  const std::string cases[] = {
      "",
      "label= AT=\n94=End of file\n",                // no signature
      kSignature + "x\nlabel= AT=\n",                // signature altered
      kSignature + "\n94=End of file\n",             // no position label
      good + "garbage without equals\n",             // a line that is not an entry
      good + "9a=Text\n",                            // not an error number
      good + "95=Bell\a\n",                          // a control character in a text
      good + "96=" + std::string(201, 'x') + "\n",   // an overlong text
      good + std::string(kMaxMessageFileSize, '#'),  // larger than any message file
  };
  // The text must parse by itself, or the refusal of the cases that extend it would not show that
  // the added part is at fault.
  EXPECT_TRUE(parse_message_file(good));
  for (const std::string& contents : cases) {
    EXPECT_FALSE(parse_message_file(contents)) << contents.substr(0, 60);
  }
}

TEST(MessageFile, ShippedFileHasATextForEveryFailure) {
  std::optional<MessageCatalog> catalog = parse_message_file(shipped_file("VESK_TABLES.MSG"));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->position_label, " POSITION=");
  for (FailureCode code : kAllFailureCodes) {
    EXPECT_TRUE(catalog->texts.contains(error_number(code))) << error_number(code);
  }
}

TEST(MessageFile, CandidatesAreTheWorkingFolderThenPathInOrder) {
  std::string too_long(kMaxPathEntry + 1, 'd');
  std::string longest(kMaxPathEntry, 'e');
  std::vector<std::string> expected = {"VESK_TABLES.MSG", "a/VESK_TABLES.MSG", "/b/VESK_TABLES.MSG",
                                       longest + "/VESK_TABLES.MSG", "c/VESK_TABLES.MSG"};
  // Empty entries and the entry one character over kMaxPathEntry are dropped, one of exactly that
  // length stays, and /b/ gets no second slash.
  EXPECT_EQ(message_file_candidates("a:/b/::" + too_long + ":" + longest + ":c:"), expected);
  EXPECT_EQ(message_file_candidates(""), std::vector<std::string>{"VESK_TABLES.MSG"});
}

}  // namespace
