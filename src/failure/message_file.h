// The message file that gives failure reports their texts. It is looked up
// only when a failure occurs: in the working folder, then in each folder
// named by PATH. Its format: core/message_catalog.h. The lookup allocates
// nothing, since it runs on the failure path, out of memory included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_catalog.h"

namespace vesk::failure {

inline constexpr std::string_view kMessageFileName = "VESK_TABLES.MSG";
inline constexpr std::size_t kMaxPathEntry = 1014;

// The names the message file is looked for under, in order, each built in
// fixed storage. For example, with PATH "a::/b/" they are
// "VESK_TABLES.MSG", "a/VESK_TABLES.MSG" and "/b/VESK_TABLES.MSG".
class MessageFileCandidates {
 public:
  explicit MessageFileCandidates(std::string_view path_variable) : rest_(path_variable) {}

  // The next name, NUL-terminated and valid until the next call; null when
  // none is left.
  const char* next();

 private:
  std::string_view rest_;
  bool working_folder_done_ = false;
  bool path_done_ = false;
  char name_[kMaxPathEntry + 1 + kMessageFileName.size() + 1] = {};
};

// The same names gathered, for a look at them whole.
std::vector<std::string> message_file_candidates(std::string_view path_variable);

struct MessageFileLookup {
  bool found = false;
  std::string_view contents;  // of the first candidate that opened; valid until the next lookup
};

MessageFileLookup look_up_message_file(std::string_view path_variable);

}  // namespace vesk::failure
