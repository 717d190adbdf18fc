// A progress bar on standard error for a long input: rows done, rate and
// time left. Drawn only when standard error is a terminal and the input's
// size is known (a regular file); otherwise every call does nothing.
//
//   Progress progress(file_size);
//   progress.update(rows, bytes_consumed);  // redrawn at most 5 times a second
//   progress.finish();                      // clears the line
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk::tool {

class Progress {
 public:
  explicit Progress(std::uint64_t total_bytes);
  void update(std::uint64_t rows, std::uint64_t bytes);
  void finish();

 private:
  bool enabled_ = false;
  bool drawn_ = false;
  std::uint64_t total_bytes_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vesk::tool
