// The blocks of a streaming subcommand's input (tool/streamed_input.h)
// through its workers and out in order, with the progress bar, the range
// warnings and the first error (BlockSink, tool/scenario_blocks.h).
//
//   std::unique_ptr<StreamedInput> input = StreamedInput::open("distances", "sites.csv");
//   if (!input) return kDataFault;
//   std::optional<std::string> header = input->read_header("distances");
//   if (!header) return kDataFault;
//   ... the header's columns, the header written ...
//   return stream_blocks("distances", *input, threads, [&] { return SiteBlockWorker(job); });
//   // a fault of the input after the rows before it: "sites.csv, line 9: a quoted field is not closed ..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool/command.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/scenario_blocks.h"
#include "tool/streamed_input.h"

namespace vesk::tool {

// The blocks `read` gives (`size` bytes in all, for the progress bar, or
// 0) through the workers `make_worker` makes on `threads` threads (0: one a
// core), written in order through a BlockSink; a fault that ended `input`
// (when there is one) early ends the output. The exit status.
template <typename MakeWorker, typename Read>
int stream_blocks(std::string_view command, const StreamedInput* input, unsigned threads, MakeWorker make_worker,
                  Read read, std::uint64_t size) {
  Progress progress(size);
  BlockSink sink(command, progress);
  run_in_order<ScenarioBlock>(
      worker_threads(threads), read, make_worker, [&](const ScenarioBlock& block) { return sink.take(block); },
      warn_of_fewer_threads(command));
  if (input && input->error()) sink.fail(input->place(input->error()->line) + ": " + input->error()->message);
  return sink.finish();
}

// The same for the blocks of `input` itself.
template <typename MakeWorker>
int stream_blocks(std::string_view command, StreamedInput& input, unsigned threads, MakeWorker make_worker) {
  return stream_blocks(
      command, &input, threads, make_worker, [&](ScenarioBlock& block) { return input.next(block); }, input.size());
}

}  // namespace vesk::tool
