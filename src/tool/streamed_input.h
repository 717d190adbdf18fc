// The CSV input of a streaming subcommand (scenarios, hazard): a file or
// standard input, its size for the progress bar, and its blocks of whole
// records, the first of which holds the header.
//
//   std::unique_ptr<StreamedInput> input = StreamedInput::open("scenarios", path);  // "-": standard input
//   if (!input) return kDataFault;                                  // "cannot open ..." reported
//   std::optional<std::string> header = input->read_header("scenarios");
//   if (!header) return kDataFault;                                 // an empty input, a read fault: reported
//   run_in_order<ScenarioBlock>(threads, [&](ScenarioBlock& b) { return input->next(b); }, ...);
//   if (input->error()) ...                                         // a read fault after the header
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tool/csv_reader.h"
#include "tool/stop_signals.h"

namespace vesk::tool {

class StreamedInput {
 public:
  StreamedInput(const StreamedInput&) = delete;
  StreamedInput& operator=(const StreamedInput&) = delete;
  ~StreamedInput();

  // The file at `path`, or standard input for "-"; nullptr after
  // "cannot open <path>: <reason>" has been reported.
  static std::unique_ptr<StreamedInput> open(std::string_view command, const std::string& path);

  // The first record, which names the columns; nothing after an empty
  // input or a fault before it has been reported.
  std::optional<std::string> read_header(std::string_view command);

  // The next block for a block type with `csv` and `first_record`: the
  // header's own block first (its first record is the header), then the
  // rest; false at the end of the input or after a read fault.
  template <typename Block>
  bool next(Block& block) {
    if (header_taken_) {
      // A stop signal ends the input here: the blocks read are finished
      // and written, whole rows each.
      if (stop_signal() != 0) return false;
      block.first_record = 0;
      return reader_.next(block.csv);
    }
    block.csv = std::move(first_);
    block.first_record = 1;
    header_taken_ = true;
    return true;
  }

  const std::optional<CsvReadError>& error() const { return reader_.error(); }
  const std::string& where() const { return where_; }  // the path, or "standard input"
  std::uint64_t size() const { return size_; }         // 0 unless a regular file
  std::string place(std::uint64_t line) const { return where_ + ", line " + std::to_string(line); }

 private:
  StreamedInput(int descriptor, std::string where);

  int descriptor_;
  std::string where_;
  std::uint64_t size_ = 0;
  CsvBlockReader reader_;
  CsvBlock first_;
  bool header_taken_ = false;
};

}  // namespace vesk::tool
