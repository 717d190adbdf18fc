// The failure path's allocation-free lookup gives what the catalog gives.
#include <gtest/gtest.h>

#include <string>

#include "core/internal.h"
#include "support/program_run.h"

using namespace vesk;

namespace {

const std::string kSignature = "VESK_TABLES messages, format 1";

std::optional<std::string_view> catalog_text(const MessageCatalog& catalog, FailureCode code) {
  auto found = catalog.texts.find(error_number(code));
  if (found == catalog.texts.end()) return std::nullopt;
  return found->second;
}

TEST(MessageTexts, AgreeWithTheCatalog) {
  const std::string good = kSignature + "\r\nlabel= AT=\r\nlabel= LATER=\r\n94=End of file\r\n94=Second\r\n22=Root\r\n";
  const std::string contents[] = {
      good,
      shipped_file("VESK_TABLES.MSG"),
      kSignature + "\nlabel= AT=\n",                                          // no texts at all
      "label= AT=\n94=End of file\n",                                         // no signature
      kSignature + "\n94=End of file\n",                                      // no position label
      kSignature + "\nlabel= AT=\n9a=Text\n",                                 // not an error number
      kSignature + "\nlabel= AT=\n" + std::string(kMaxMessageFileSize, '#'),  // too large
  };
  for (const std::string& file : contents) {
    std::optional<MessageCatalog> catalog = parse_message_file(file);
    for (FailureCode code : kAllFailureCodes) {
      MessageTexts texts = find_message_texts(file, error_number(code));
      ASSERT_EQ(texts.usable, catalog.has_value()) << file.substr(0, 60);
      if (!catalog) continue;
      EXPECT_EQ(texts.position_label, catalog->position_label);
      EXPECT_EQ(texts.text, catalog_text(*catalog, code)) << error_number(code);
    }
  }
  // The first label and the first text of a number count.
  MessageTexts texts = find_message_texts(good, 94);
  EXPECT_EQ(texts.position_label, " AT=");
  EXPECT_EQ(texts.text, "End of file");
}

}  // namespace
