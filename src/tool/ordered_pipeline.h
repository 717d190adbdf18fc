// A stream of work items through worker threads, handed on in the order
// they were read, so that what is written does not depend on the number of
// threads. A fixed pool of items goes round (read, worked on, written, read
// again): memory stays bounded however long the stream, and each item keeps
// its buffers from one round to the next.
//
//   run_in_order<Block>(threads,
//       [&](Block& block) { return reader.next(block); },   // this thread; false: no more input
//       [&] { return Evaluator(job); },                      // each worker's own, called as worker(block)
//       [&](Block& block) { return sink.take(block); },      // one thread, in input order; false stops
//       [&](unsigned asked, unsigned working, const std::system_error& e) { ... });  // optional
//
// With one thread everything runs on the calling thread. Once `write`
// returns false nothing more is read, and items still in flight are
// dropped unwritten.
//
// Threads the system refuses to start are done without: the work goes on
// with half as many workers as did start (room for their items), or on the
// calling thread alone, and the last argument hears of it first (how many
// were asked for, how many work, and the system's error). An exception from any of the four functions
// stops the stream: every thread is joined, the items written so far stay
// written, and the first exception is thrown again on the calling thread.
// SIGINT and SIGTERM are blocked in the pipeline's own threads, so that
// they reach the calling thread and interrupt a read that waits for input.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::tool {

// The worker threads of a --threads option: those asked for, or one a core
// when it is 0.
inline unsigned worker_threads(unsigned asked) {
  return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// The items that go round for `threads` workers: enough that every worker
// has one while the reader fills one and the writer empties another.
constexpr std::size_t in_order_pool_size(unsigned threads) { return 2 * static_cast<std::size_t>(threads) + 2; }

struct IgnoreFewerThreads {
  void operator()(unsigned, unsigned, const std::system_error&) const {}
};

namespace detail {

// The calling thread's signal mask, with SIGINT and SIGTERM blocked while
// it starts threads, which take the mask over.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

template <typename Work, typename Read, typename MakeWorker, typename Write>
void run_on_this_thread(Read& read, MakeWorker& make_worker, Write& write) {
  auto worker = make_worker();
  Work work;
  while (read(work)) {
    worker(work);
    if (!write(work)) return;
  }
}

}  // namespace detail

template <typename Work, typename Read, typename MakeWorker, typename Write, typename FewerThreads = IgnoreFewerThreads>
void run_in_order(unsigned threads, Read&& read, MakeWorker&& make_worker, Write&& write,
                  FewerThreads&& fewer_threads = {}) {
  if (threads <= 1) {
    detail::run_on_this_thread<Work>(read, make_worker, write);
    return;
  }

  struct Slot {
    Work work;
    bool done = false;
  };
  std::vector<std::unique_ptr<Slot>> pool;
  std::deque<Slot*> free_slots;
  std::mutex mutex;
  std::condition_variable work_ready;  // for the workers
  std::condition_variable work_done;   // for the writer
  std::condition_variable slot_free;   // for the reader
  std::deque<Slot*> in_flight;         // input order, for the writer
  std::deque<Slot*> to_do;             // for the workers
  bool input_done = false;
  bool stop = false;
  std::exception_ptr failure;

  // The first exception of a thread stops every thread.
  const auto fail = [&](std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::move(error);
      stop = true;
      to_do.clear();
    }
    work_ready.notify_all();
    work_done.notify_all();
    slot_free.notify_all();
  };

  std::vector<std::thread> started;
  const auto join_all = [&](bool stopping) {
    {
      std::lock_guard lock(mutex);
      input_done = true;
      stop = stop || stopping;
    }
    work_ready.notify_all();
    work_done.notify_all();
    for (std::thread& thread : started) {
      if (thread.joinable()) thread.join();
    }
  };
  // Every thread started is joined on the way out, whatever leaves.
  struct Joiner {
    const decltype(join_all)& join;
    bool armed = true;
    ~Joiner() {
      if (armed) join(true);
    }
  } joiner{join_all};

  const auto writer_loop = [&] {
    try {
      for (;;) {
        Slot* slot = nullptr;
        {
          std::unique_lock lock(mutex);
          work_done.wait(lock, [&] {
            return stop || (!in_flight.empty() && in_flight.front()->done) || (in_flight.empty() && input_done);
          });
          if (stop || in_flight.empty()) return;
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
    } catch (...) {
      fail(std::current_exception());
    }
  };
  const auto worker_loop = [&] {
    try {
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
    } catch (...) {
      fail(std::current_exception());
    }
  };

  // The writer first, then the workers. When the system refuses a thread it
  // is at its limit of threads or of address space, and every worker still
  // needs room for its items: all are stopped, and half as many as did
  // start are started again (down to the calling thread alone).
  unsigned workers = 0;
  {
    std::optional<std::system_error> refused;
    detail::StopSignalsBlocked blocked;
    for (unsigned wanted = threads;;) {
      started.reserve(wanted + 1);
      try {
        started.emplace_back(writer_loop);
        for (; workers < wanted; ++workers) started.emplace_back(worker_loop);
        break;
      } catch (const std::system_error& error) {
        if (!refused) refused = error;
      }
      join_all(true);
      started.clear();
      {
        std::lock_guard lock(mutex);
        input_done = false;
        stop = false;
      }
      wanted = workers / 2;
      workers = 0;
      if (wanted <= 1) break;
    }
    if (refused) fewer_threads(threads, std::max(workers, 1u), *refused);
    if (workers == 0) {
      joiner.armed = false;
      detail::run_on_this_thread<Work>(read, make_worker, write);
      return;
    }
  }

  for (std::size_t i = 0; i < in_order_pool_size(workers); ++i) {
    pool.push_back(std::make_unique<Slot>());
    std::lock_guard lock(mutex);
    free_slots.push_back(pool.back().get());
  }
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
  joiner.armed = false;
  join_all(false);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vesk::tool
