// A stream of work items through worker threads, handed on in the order
// they were read, so that what is written does not depend on the number of
// threads. A fixed pool of items goes round (read, worked on, written, read
// again): memory stays bounded however long the stream, and each item keeps
// its buffers from one round to the next.
//
//   run_in_order<Block>(threads,
//       [&](Block& block) { return reader.next(block); },   // this thread; false: no more input
//       [&] { return Evaluator(job); },                      // each worker's own, called as worker(block)
//       [&](Block& block) { return sink.take(block); });     // one thread, in input order; false stops
//
// With one thread everything runs on the calling thread. Once `write`
// returns false nothing more is read, and items still in flight are
// dropped unwritten.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::tool {

// The items that go round for `threads` workers: enough that every worker
// has one while the reader fills one and the writer empties another.
constexpr std::size_t in_order_pool_size(unsigned threads) { return 2 * static_cast<std::size_t>(threads) + 2; }

template <typename Work, typename Read, typename MakeWorker, typename Write>
void run_in_order(unsigned threads, Read&& read, MakeWorker&& make_worker, Write&& write) {
  if (threads <= 1) {
    auto worker = make_worker();
    Work work;
    while (read(work)) {
      worker(work);
      if (!write(work)) return;
    }
    return;
  }

  struct Slot {
    Work work;
    bool done = false;
  };
  std::vector<std::unique_ptr<Slot>> pool;
  std::deque<Slot*> free_slots;
  for (std::size_t i = 0; i < in_order_pool_size(threads); ++i) {
    pool.push_back(std::make_unique<Slot>());
    free_slots.push_back(pool.back().get());
  }
  std::mutex mutex;
  std::condition_variable work_ready;  // for the workers
  std::condition_variable work_done;   // for the writer
  std::condition_variable slot_free;   // for the reader
  std::deque<Slot*> in_flight;         // input order, for the writer
  std::deque<Slot*> to_do;             // for the workers
  bool input_done = false;
  bool stop = false;

  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      auto worker = make_worker();
      for (;;) {
        Slot* slot = nullptr;
        {
          std::unique_lock lock(mutex);
          work_ready.wait(lock, [&] { return !to_do.empty() || input_done || stop; });
          if (to_do.empty() || stop) return;
          slot = to_do.front();
          to_do.pop_front();
        }
        worker(slot->work);
        {
          std::lock_guard lock(mutex);
          slot->done = true;
        }
        work_done.notify_one();
      }
    });
  }

  std::thread writer([&] {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex);
        work_done.wait(lock, [&] { return (!in_flight.empty() && in_flight.front()->done) || (in_flight.empty() && input_done); });
        if (in_flight.empty()) return;
        slot = in_flight.front();
        in_flight.pop_front();
      }
      const bool going = write(slot->work);
      {
        std::lock_guard lock(mutex);
        free_slots.push_back(slot);
        if (!going) {
          stop = true;
          to_do.clear();
        }
      }
      slot_free.notify_one();
      if (!going) {
        work_ready.notify_all();
        return;
      }
    }
  });

  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex);
      slot_free.wait(lock, [&] { return !free_slots.empty() || stop; });
      if (stop) break;
      slot = free_slots.front();
      free_slots.pop_front();
    }
    if (!read(slot->work)) {
      std::lock_guard lock(mutex);
      free_slots.push_back(slot);
      break;
    }
    slot->done = false;
    {
      std::lock_guard lock(mutex);
      in_flight.push_back(slot);
      to_do.push_back(slot);
    }
    work_ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    input_done = true;
  }
  work_ready.notify_all();
  work_done.notify_all();
  writer.join();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace vesk::tool
