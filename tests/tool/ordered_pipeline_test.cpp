// The in-order pipeline: whatever the thread count and however long each
// item takes, items are written in the order they were read, none twice
// and none lost; a writer that says stop ends the reading; and no more
// items are out at once than the pool holds.
#include "tool/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vesk::tool;

namespace {

struct Item {
  int number = -1;
  int square = 0;
  std::vector<int> buffer;  // kept from round to round
};

struct Outcome {
  std::vector<int> written;
  int read = 0;
  std::size_t most_out = 0;  // items read and not yet written, at the most
};

// `count` items numbered from 0; the writer stops after `stop_after`
// items when that is not negative. Each item works for a time of its own,
// so that later items often finish first.
Outcome run_items(unsigned threads, int count, int stop_after = -1) {
  Outcome result;
  std::atomic<int> written_count{0};
  std::atomic<std::size_t> most_out{0};
  run_in_order<Item>(
      threads,
      [&](Item& item) {
        if (result.read == count) return false;
        item.number = result.read++;
        const std::size_t out = static_cast<std::size_t>(result.read - written_count.load());
        most_out = std::max(most_out.load(), out);
        return true;
      },
      [] {
        return [](Item& item) {
          std::this_thread::sleep_for(std::chrono::microseconds((item.number * 7919) % 300));
          item.buffer.assign(static_cast<std::size_t>(item.number % 5), item.number);
          item.square = item.number * item.number;
        };
      },
      [&](Item& item) {
        EXPECT_EQ(item.square, item.number * item.number);
        result.written.push_back(item.number);
        ++written_count;
        return stop_after < 0 || static_cast<int>(result.written.size()) < stop_after;
      });
  result.most_out = most_out;
  return result;
}

TEST(OrderedPipeline, WritesEveryItemOnceInReadingOrder) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (int count : {0, 1, 5, 200}) {
      const Outcome r = run_items(threads, count);
      std::vector<int> expected(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) expected[static_cast<std::size_t>(i)] = i;
      EXPECT_EQ(r.written, expected) << threads << " threads, " << count << " items";
    }
  }
}

TEST(OrderedPipeline, AWriterThatStopsEndsTheReading) {
  for (unsigned threads : {1u, 4u}) {
    const Outcome r = run_items(threads, 10000, 10);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(r.written, expected) << threads << " threads";
    // Reading goes on only while the pool has room.
    EXPECT_LE(static_cast<std::size_t>(r.read), 10 + in_order_pool_size(threads)) << threads << " threads";
  }
}

TEST(OrderedPipeline, NoMoreItemsAreOutThanThePoolHolds) {
  for (unsigned threads : {1u, 2u, 8u}) {
    const Outcome r = run_items(threads, 500);
    EXPECT_LE(r.most_out, threads == 1 ? 1 : in_order_pool_size(threads)) << threads << " threads";
  }
}

// An exception in any of the three parts, on whichever thread, comes back
// to the caller once every thread has ended, the items before it written.
TEST(OrderedPipeline, AnExceptionStopsTheStreamAndIsThrownToTheCaller) {
  enum class Part { read, work, write };
  for (Part part : {Part::read, Part::work, Part::write}) {
    for (unsigned threads : {1u, 4u}) {
      int read = 0;
      std::vector<int> written;
      const auto fault_at = [&](Part here, int number) {
        if (here == part && number == 50) throw std::runtime_error("item 50");
      };
      EXPECT_THROW(run_in_order<Item>(
                       threads,
                       [&](Item& item) {
                         fault_at(Part::read, read);
                         item.number = read++;
                         return read <= 1000;
                       },
                       [&] { return [&](Item& item) { fault_at(Part::work, item.number); }; },
                       [&](Item& item) {
                         fault_at(Part::write, item.number);
                         written.push_back(item.number);
                         return true;
                       }),
                   std::runtime_error)
          << threads << " threads";
      ASSERT_LE(written.size(), 50u) << threads << " threads";
      for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], static_cast<int>(i));
      if (threads == 1) {
        EXPECT_EQ(written.size(), 50u);
      }
    }
  }
}

}  // namespace
