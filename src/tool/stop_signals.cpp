/*
 * Records a stop signal in one process-wide flag, which the handler sets and the run polls through
 * stop_signal or throw_if_stopped. The constructor installs the handler and the destructor
 * restores the saved actions. Flag and saved actions are shared, so two StopSignals must not be
 * alive at once: the second would save the first one's handler as the action to restore.
 */
#include "tool/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace vesk::tool {

namespace {

std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
struct sigaction previous_actions[std::size(kStopSignals)];

extern "C" void take_stop_signal(int signal) { received_signal.store(signal); }

}  // namespace

StopSignals::StopSignals() {
  // Cleared before the handler goes in, so that a signal arriving during the installation is not
  // wiped out.
  received_signal.store(0);
  struct sigaction action {};
  action.sa_handler = take_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits for input returns, so that the reader
  // sees the flag. SA_RESETHAND: a second signal ends the process.
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previous_actions[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_actions[i], nullptr);
}

int stop_signal() { return received_signal.load(); }

Stopped::Stopped(int signal)
    : signal_(signal), message_(std::string("stopped by ") + (signal == SIGINT    ? "SIGINT"
                                                              : signal == SIGTERM ? "SIGTERM"
                                                                                  : "a signal")) {}

void throw_if_stopped() {
  if (int signal = stop_signal()) throw Stopped(signal);
}

}  // namespace vesk::tool
