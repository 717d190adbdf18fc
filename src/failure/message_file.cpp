#include "failure/message_file.h"

#include "io/file.h"

std::vector<std::string> message_file_candidates(std::string_view path_variable) {
  std::vector<std::string> candidates{std::string(kMessageFileName)};
  while (true) {
    std::size_t end = path_variable.find(':');
    std::string_view entry = path_variable.substr(0, end);
    if (!entry.empty() && entry.size() <= kMaxPathEntry) {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += kMessageFileName;
      candidates.push_back(std::move(candidate));
    }
    if (end == std::string_view::npos) break;
    path_variable.remove_prefix(end + 1);
  }
  return candidates;
}

MessageFileLookup look_up_message_file(std::string_view path_variable) {
  MessageFileLookup lookup;
  for (const std::string& candidate : message_file_candidates(path_variable)) {
    io::OpenResult opened = io::open_for_reading(candidate);
    if (opened.error != 0) continue;
    lookup.found = true;
    // A file larger than any message file is read only as far as the limit
    // and so fails the format check.
    lookup.contents.resize(vesk::kMaxMessageFileSize + 1);
    std::size_t filled = 0;
    while (filled < lookup.contents.size()) {
      io::TransferResult got =
          io::read_some(opened.descriptor, lookup.contents.data() + filled, lookup.contents.size() - filled);
      if (got.error != 0 || got.bytes == 0) break;
      filled += got.bytes;
    }
    lookup.contents.resize(filled);
    io::close_file(opened.descriptor);
    break;
  }
  return lookup;
}
