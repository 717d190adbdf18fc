// The message file that gives failure reports their texts. It is looked up
// only when a failure occurs: in the working folder, then in each folder
// named by PATH.
//
// Format: text lines (LF or CR LF). The first line is the signature; then
// "label=<text>" gives the text put between the record number and the
// position, and "<error number>=<text>" the message of each failure. Empty
// lines and lines beginning with '#' are passed over.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure_codes.h"

inline constexpr std::string_view kMessageFileName = "VESK_TABLES.MSG";
inline constexpr std::string_view kMessageFileSignature = "VESK_TABLES messages, format 1";
inline constexpr std::size_t kMaxMessageFileSize = 64 * 1024;
inline constexpr std::size_t kMaxPathEntry = 1014;

struct MessageCatalog {
  std::string position_label;
  std::map<int, std::string> texts;  // by error number

  std::optional<std::string_view> text(FailureCode code) const;
};

// The catalog, or none when the contents are not a usable message file.
std::optional<MessageCatalog> parse_message_file(std::string_view contents);

// Where the message file is looked for, in order.
std::vector<std::string> message_file_candidates(std::string_view path_variable);

struct MessageFileLookup {
  bool found = false;
  std::string contents;  // of the first candidate that opened
};

MessageFileLookup look_up_message_file(std::string_view path_variable);
