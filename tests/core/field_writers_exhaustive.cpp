/*
 * Runs all 2^32 float bit patterns through format_exponent_field with width 10 and 3 decimals, and
 * compares each text with exact_reference::data_field. Threads take blocks of patterns from a
 * shared atomic counter until none are left. Mismatches are counted in full, but only the first 20
 * are described, and they become test failures after the threads have joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/exact_reference.h"
#include "vesk/field_writers.h"

using namespace vesk;

namespace {

// Every 32-bit pattern through the report's data field, against the
// reference's own route for it.
TEST(ExponentFieldExhaustive, MatchesTheReferenceForEveryPattern) {
  constexpr std::uint64_t kTotal = std::uint64_t{1} << 32;
  constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
  // hardware_concurrency may return 0 when the number is unknown.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> lifted{0};
  std::mutex lock;
  std::vector<std::string> reports;

  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        const std::uint64_t first = next_block.fetch_add(kBlock);
        // Each thread leaves on its first block past the end, so next_block ends above kTotal;
        // with 64 bits it has room for that.
        if (first >= kTotal) return;
        // Counted locally and added once per block, so the threads don't contend for the atomic at
        // each pattern.
        std::uint64_t lifted_here = 0;
        for (std::uint64_t i = first; i < first + kBlock; ++i) {
          const auto bits = static_cast<std::uint32_t>(i);
          const std::string got = format_exponent_field(std::bit_cast<float>(bits), 10, 3);
          const exact_reference::DataField want = exact_reference::data_field(bits);
          if (want.lifted_by_product_rounding) ++lifted_here;
          // The count goes up only on a mismatch, because && skips fetch_add when the texts agree.
          if (got != want.text && mismatches.fetch_add(1) < 20) {
            char line[160];
            std::snprintf(line, sizeof line, "bits 0x%08x value %.9g: \"%s\", reference \"%s\"", bits,
                          static_cast<double>(std::bit_cast<float>(bits)), got.c_str(), want.text.c_str());
            std::lock_guard<std::mutex> guard(lock);
            reports.emplace_back(line);
          }
        }
        lifted += lifted_here;
        const std::uint64_t now = done.fetch_add(kBlock) + kBlock;
        // kTotal / 8 is a multiple of kBlock and each sum is returned to one thread only, so each
        // eighth is printed once.
        if (now % (kTotal / 8) == 0) {
          std::lock_guard<std::mutex> guard(lock);
          std::printf("  %3u%% of the patterns checked\n", static_cast<unsigned>(now * 100 / kTotal));
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& thread : pool) thread.join();

  for (const std::string& r : reports) ADD_FAILURE() << r;
  std::printf("  %llu patterns checked on %u threads, %llu mismatches, %llu lifted by the product's rounding\n",
              static_cast<unsigned long long>(done.load()), threads, static_cast<unsigned long long>(mismatches.load()),
              static_cast<unsigned long long>(lifted.load()));
  // Shows that no block was left out.
  EXPECT_EQ(done.load(), kTotal);
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
