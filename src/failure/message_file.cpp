/*
 * Finds the message file and reads its contents. MessageFileCandidates hands out one name at a
 * time until it returns null; the lookup stops earlier, at the first name that opens. Names are
 * built inside the object and contents go to one static buffer shared by all lookups.
 */
#include "failure/message_file.h"

#include <cstring>

#include "io/file.h"

namespace vesk::failure {

const char* MessageFileCandidates::next() {
  if (!working_folder_done_) {
    working_folder_done_ = true;
    std::memcpy(name_, kMessageFileName.data(), kMessageFileName.size());
    name_[kMessageFileName.size()] = '\0';
    return name_;
  }
  while (!path_done_) {
    std::size_t end = rest_.find(':');
    std::string_view entry = rest_.substr(0, end);
    // The last entry has no colon: substr has then taken the whole rest, and that entry is still
    // tried after the flag is set.
    if (end == std::string_view::npos) {
      path_done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    // An entry of 1014 characters just fits: with the slash, the 15-character file name and the
    // NUL it fills all 1031 bytes of name_.
    if (entry.empty() || entry.size() > kMaxPathEntry) continue;
    std::size_t size = entry.size();
    std::memcpy(name_, entry.data(), size);
    if (entry.back() != '/') name_[size++] = '/';
    std::memcpy(name_ + size, kMessageFileName.data(), kMessageFileName.size());
    name_[size + kMessageFileName.size()] = '\0';
    return name_;
  }
  return nullptr;
}

std::vector<std::string> message_file_candidates(std::string_view path_variable) {
  std::vector<std::string> names;
  MessageFileCandidates candidates(path_variable);
  while (const char* name = candidates.next()) names.emplace_back(name);
  return names;
}

MessageFileLookup look_up_message_file(std::string_view path_variable) {
  // A file larger than any message file is read only as far as the limit
  // and so fails the format check.
  static char contents[vesk::kMaxMessageFileSize + 1];
  MessageFileCandidates candidates(path_variable);
  while (const char* name = candidates.next()) {
    io::OpenResult opened = io::open_for_reading(name);
    if (opened.error != 0) continue;
    std::size_t filled = 0;
    while (filled < sizeof contents) {
      io::TransferResult got = io::read_some(opened.descriptor, contents + filled, sizeof contents - filled);
      if (got.error != 0 || got.bytes == 0) break;
      filled += got.bytes;
    }
    io::close_file(opened.descriptor);
    return {true, std::string_view(contents, filled)};
  }
  return {};
}

}  // namespace vesk::failure
