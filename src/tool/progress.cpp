/*
 * Redraws one terminal line in place from the rows and bytes the caller has reached, and clears it
 * at the end so that later messages start on an empty line.
 */
#include "tool/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vesk::tool {

Progress::Progress(std::uint64_t total_bytes)
    : enabled_(total_bytes > 0 && ::isatty(STDERR_FILENO) == 1), total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

void Progress::update(std::uint64_t rows, std::uint64_t bytes) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  // Capped at 1 so that the bar's unfilled part cannot go negative when more bytes are reported
  // than the size given.
  double fraction = bytes >= total_bytes_ ? 1.0 : static_cast<double>(bytes) / static_cast<double>(total_bytes_);
  double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
  // Assumes the rest goes at the pace so far: 10 s at a fraction of 0.25 leaves 10 * 0.75 / 0.25 =
  // 30 s.
  double left = fraction > 0 ? seconds * (1.0 - fraction) / fraction : 0.0;
  constexpr int kWidth = 30;
  int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), ' ');
  std::fprintf(stderr, "\r[%s] %3d%%  %llu rows  %.0f rows/s  %.0f s left \033[K", bar.c_str(),
               static_cast<int>(fraction * 100), static_cast<unsigned long long>(rows), rate, left);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace vesk::tool
