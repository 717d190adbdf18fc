/*
 * Opens a file or standard input and gives its CSV records in blocks. The calls must run open,
 * read_header, next: finding the column names takes a whole block, which read_header keeps in
 * first_ and next hands out before it reads on.
 */
#include "tool/csv_input.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk::tool {

CsvInput::~CsvInput() {
  // Standard input is left open, and a failed open leaves a negative descriptor with nothing to
  // close.
  if (descriptor_ > STDIN_FILENO) ::close(descriptor_);
}

std::optional<std::string> CsvInput::open(const std::string& path) {
  descriptor_ = STDIN_FILENO;
  where_ = "standard input";
  if (path != "-") {
    where_ = path;
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) return "cannot open " + path + ": " + std::strerror(errno);
  }
  struct stat status {};
  // Only a regular file has a size known beforehand; for a pipe size_ stays as it was.
  if (::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)) size_ = static_cast<std::uint64_t>(status.st_size);
  return std::nullopt;
}

std::optional<std::string> CsvInput::read_header() {
  reader_.emplace(read_from_descriptor(descriptor_), 64 * 1024);
  std::vector<CsvRecordPlace> records;
  // Blocks of nothing but blank lines hold no record, so the search goes on past them.
  std::optional<CsvReadError> fault;
  // The first block that holds a record holds the header.
  while (records.empty() && !fault && reader_->next(first_)) fault = find_records(first_, records);
  if (records.empty()) {
    if (fault) return place(fault->line) + ": " + fault->message;
    if (reader_->error()) return place(reader_->error()->line) + ": " + reader_->error()->message;
    return where_ + ": the input is empty; its first line must name the columns";
  }
  header_ = first_.text(records.front());
  return std::nullopt;
}

bool CsvInput::next(ScenarioBlock& block) {
  if (first_taken_) {
    block.first_record = 0;
    return reader_->next(block.csv);
  }
  block.csv = std::move(first_);
  // Record 0 of this block is the header, so its rows begin at 1; in later blocks they begin at 0.
  block.first_record = 1;
  first_taken_ = true;
  return true;
}

std::optional<std::string> CsvInput::error() const {
  if (!reader_ || !reader_->error()) return std::nullopt;
  return place(reader_->error()->line) + ": " + reader_->error()->message;
}

std::optional<std::string> open_with_header(CsvInput& input, const std::string& path) {
  if (std::optional<std::string> fault = input.open(path)) return fault;
  return input.read_header();
}

}  // namespace vesk::tool
