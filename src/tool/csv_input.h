// The CSV input of a streaming subcommand: a file or standard input, its
// header record, then its blocks as work items for run_in_order, the
// header's own block first.
//
//   CsvInput input;
//   std::optional<std::string> fault = input.open("sites.csv");
//   if (!fault) fault = input.read_header();
//   if (fault) return report_error(command, *fault), kDataFault;
//   read_header_somehow(input.header());
//   return stream_blocks(command, input, threads, [&] { return BlockEvaluator(job); });
//   // a fault of the input after the rows before it: "sites.csv, line 9: a quoted field is not closed ..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/csv_reader.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/scenario_blocks.h"

namespace vesk::tool {

class CsvInput {
 public:
  CsvInput() = default;
  CsvInput(const CsvInput&) = delete;
  CsvInput& operator=(const CsvInput&) = delete;
  ~CsvInput();

  // Opens `path` ("-" for standard input); the fault in words that follow
  // "vesk <command>: " when it cannot.
  std::optional<std::string> open(const std::string& path);

  // Reads up to the first record, the header; the fault when a read fails
  // or there is no record.
  std::optional<std::string> read_header();

  const std::string& where() const { return where_; }  // "sites.csv" or "standard input"
  const std::string& header() const { return header_; }
  std::uint64_t size() const { return size_; }  // of a regular file, else 0

  // "sites.csv, line 7".
  std::string place(std::uint64_t line) const { return where_ + ", line " + std::to_string(line); }

  // The next block, the header's first (block.first_record then skips the
  // header); false at the end of the input or after a failed read.
  bool next(ScenarioBlock& block);

  // The fault that ended the input early, with its place.
  std::optional<std::string> error() const;

 private:
  int descriptor_ = -1;
  std::string where_;
  std::string header_;
  std::uint64_t size_ = 0;
  std::optional<CsvBlockReader> reader_;
  CsvBlock first_;
  bool first_taken_ = false;
};

// The blocks `read` gives (`size` bytes in all, for the progress bar, or
// 0) through the workers `make_worker` makes on `threads` threads (0: one a
// core), written in order through a BlockSink; a fault that ended `input`
// early ends the output. The exit status.
template <typename MakeWorker, typename Read>
int stream_blocks(std::string_view command, const CsvInput& input, unsigned threads, MakeWorker make_worker, Read read,
                  std::uint64_t size) {
  Progress progress(size);
  BlockSink sink(command, progress);
  run_in_order<ScenarioBlock>(worker_threads(threads), read, make_worker,
                              [&](const ScenarioBlock& block) { return sink.take(block); });
  if (std::optional<std::string> fault = input.error()) sink.fail(*fault);
  return sink.finish();
}

// The same for the blocks of `input` itself.
template <typename MakeWorker>
int stream_blocks(std::string_view command, CsvInput& input, unsigned threads, MakeWorker make_worker) {
  return stream_blocks(command, input, threads, make_worker, [&](ScenarioBlock& block) { return input.next(block); },
                       input.size());
}

// open() and read_header() in one, for a command that reads nothing else
// in between.
std::optional<std::string> open_with_header(CsvInput& input, const std::string& path);

}  // namespace vesk::tool
