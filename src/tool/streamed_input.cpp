/*
 * Opens a file or standard input as a stream of CSV blocks and takes the header from its start.
 * read_header leaves the block that held the header in first_, so the records after it in that
 * block are not lost.
 */
#include "tool/streamed_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/command.h"

namespace vesk::tool {

StreamedInput::StreamedInput(int descriptor, std::string where)
    : descriptor_(descriptor), where_(std::move(where)), reader_(read_from_descriptor(descriptor), 64 * 1024) {
  // Only a regular file has a size known beforehand; for a pipe or a terminal size_ keeps its
  // initial value.
  struct stat status {};
  if (::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)) size_ = static_cast<std::uint64_t>(status.st_size);
}

StreamedInput::~StreamedInput() {
  if (descriptor_ != STDIN_FILENO) ::close(descriptor_);
}

std::unique_ptr<StreamedInput> StreamedInput::open(std::string_view command, const std::string& path) {
  if (path == "-") return std::unique_ptr<StreamedInput>(new StreamedInput(STDIN_FILENO, "standard input"));
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    report_error(command, "cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  return std::unique_ptr<StreamedInput>(new StreamedInput(descriptor, path));
}

std::optional<std::string> StreamedInput::read_header(std::string_view command) {
  std::vector<CsvRecordPlace> records;
  std::optional<CsvReadError> fault;
  // The first block that holds a record holds the header.
  while (records.empty() && !fault && reader_.next(first_)) fault = find_records(first_, records);
  // A fault later in the same block does not stop the header from being returned.
  if (!records.empty()) return std::string(first_.text(records.front()));
  // A stop signal can cut the reading short, which would otherwise be reported as empty input.
  throw_if_stopped();
  if (fault) report_error(command, place(fault->line) + ": " + fault->message);
  else if (reader_.error()) report_error(command, place(reader_.error()->line) + ": " + reader_.error()->message);
  else report_error(command, where_ + ": the input is empty; its first line must name the columns");
  return std::nullopt;
}

}  // namespace vesk::tool
