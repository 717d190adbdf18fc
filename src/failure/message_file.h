// The message file that gives failure reports their texts. It is looked up
// only when a failure occurs: in the working folder, then in each folder
// named by PATH. Its format: core/message_catalog.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/message_catalog.h"

inline constexpr std::string_view kMessageFileName = "VESK_TABLES.MSG";
inline constexpr std::size_t kMaxPathEntry = 1014;

// Where the message file is looked for, in order.
std::vector<std::string> message_file_candidates(std::string_view path_variable);

struct MessageFileLookup {
  bool found = false;
  std::string contents;  // of the first candidate that opened
};

MessageFileLookup look_up_message_file(std::string_view path_variable);
