// The compiled half of the Python module vesk: the coefficient table, and
// whole arrays of scenarios through the library with the interpreter lock
// released, split over threads. Broadcasting, conversion to 32-bit reals
// and the exceptions are the Python half's (vesk.py); this half takes one
// flat float32 or float64 array per input (its full length, or length 1 for
// a value shared by every scenario), rounds float64 values to float32 in
// its threads, and reports the first scenario that fails.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "vesk/coefficients.h"
#include "vesk/decimal_text.h"
#include "vesk/flatfile.h"
#include "vesk/geometry.h"
#include "vesk/grid.h"
#include "vesk/hazard.h"
#include "vesk/intensity_measure.h"
#include "vesk/model.h"
#include "vesk/residuals.h"
#include "vesk/rounding.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style>;
using DoubleArray = py::array_t<double, py::array::c_style>;

// One input of the model over n scenarios: its values, float32 or float64,
// and 1 when each scenario has its own value or 0 when all share the first.
// A float64 value becomes the nearest float32 here, in the threads, as
// numpy's astype(np.float32) makes it (beyond the range, an infinity).
struct Input {
  const float* values32;
  const double* values64;
  std::size_t step;

  float operator[](std::size_t i) const {
    return values64 != nullptr ? vesk::round_to_float(values64[i * step]) : values32[i * step];
  }
};

// The first scenario of a range that failed, and why.
struct Failure {
  std::size_t index = 0;
  std::string kind;   // "rule" (a check_scenario rule), "site" (a site's lon or lat), "period" or "sqrt"
  std::string input;  // the input at fault, as vesk::Scenario names it
  std::string rule;
  std::string root = {};  // for "sqrt": "SigLnYB", "SigLnPgaB" or "Sigma"
};

// Python passes the inputs in the table's order; a spectrum leaves out the
// period, which comes last.
static_assert(vesk::kScenarioInputs.back().field == &vesk::Scenario::T);

// 1 when each of `count` items has its own value, 0 when all share the one.
std::size_t step_over(const py::array& a, std::size_t count) {
  const auto size = static_cast<std::size_t>(a.size());
  if (size != count && size != 1) throw std::invalid_argument("an input is neither of full length nor of length 1");
  if (a.ndim() != 1 || !(a.flags() & py::array::c_style)) throw std::invalid_argument("an input is not a flat array");
  return size == 1 ? 0 : 1;
}

std::vector<Input> take_inputs(const std::vector<py::array>& arrays, std::size_t count) {
  std::vector<Input> inputs;
  for (const py::array& a : arrays) {
    const std::size_t step = step_over(a, count);
    if (a.dtype().is(py::dtype::of<double>())) {
      inputs.push_back({nullptr, static_cast<const double*>(a.data()), step});
    } else if (a.dtype().is(py::dtype::of<float>())) {
      inputs.push_back({static_cast<const float*>(a.data()), nullptr, step});
    } else {
      throw std::invalid_argument("an input is neither float32 nor float64");
    }
  }
  return inputs;
}

std::vector<Input> take_inputs(const std::vector<py::array>& arrays, std::size_t count, bool with_period) {
  const std::size_t expected = vesk::kScenarioInputs.size() - (with_period ? 0 : 1);
  if (arrays.size() != expected) throw std::invalid_argument("wrong number of inputs");
  return take_inputs(arrays, count);
}

// Scenario i, the inputs in table order; a spectrum's period stays 0. One
// expression per input, unrolled, since it runs for every scenario.
template <std::size_t... K>
void fill_scenario(vesk::Scenario& s, const std::vector<Input>& in, std::size_t i, std::index_sequence<K...>) {
  ((s.*vesk::kScenarioInputs[K].field = in[K][i]), ...);
}

vesk::Scenario scenario_at(const std::vector<Input>& in, std::size_t i) {
  constexpr std::size_t kAll = vesk::kScenarioInputs.size();
  vesk::Scenario s;
  if (in.size() == kAll) fill_scenario(s, in, i, std::make_index_sequence<kAll>());
  else fill_scenario(s, in, i, std::make_index_sequence<kAll - 1>());
  return s;
}

Failure rule_failure(std::size_t index, const vesk::ScenarioProblem& problem) {
  return {index, "rule", std::string(problem.input), std::string(problem.rule)};
}

// Python's signals, looked at from a call that runs without the
// interpreter lock: only the main thread acts on them, and at most every
// kEvery, so that taking the lock costs little when other Python threads
// hold it.
class SignalWatch {
 public:
  SignalWatch()
      : main_thread_(py::module_::import("threading")
                         .attr("main_thread")()
                         .is(py::module_::import("threading").attr("current_thread")())) {}

  // Whether Python has a signal to act on (Ctrl-C: KeyboardInterrupt);
  // the error is then set on the calling thread.
  bool interrupted() {
    if (!main_thread_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kEvery) return false;
    last_ = now;
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  }

 private:
  static constexpr std::chrono::milliseconds kEvery{100};
  bool main_thread_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Up to `wanted - 1` threads beside the calling one, each running body();
// the ones the system refuses to start are done without, and refused()
// says so ("cannot start 64 threads: ...; going on with 39"). wait() is the
// calling thread's, after its own share: it waits for them all, calling
// look() every 20 ms meanwhile (to act on Python's signals).
class HelperThreads {
 public:
  template <typename Body>
  HelperThreads(std::size_t wanted, Body body) {
    try {
      pool_.reserve(wanted > 0 ? wanted - 1 : 0);
      for (std::size_t t = 1; t < wanted; ++t) {
        {
          std::lock_guard lock(mutex_);
          ++running_;
        }
        try {
          pool_.emplace_back([this, body] {
            body();
            std::lock_guard lock(mutex_);
            --running_;
            finished_.notify_all();
          });
        } catch (...) {
          std::lock_guard lock(mutex_);
          --running_;
          throw;
        }
      }
    } catch (const std::system_error& e) {
      refused_ = refusal(wanted, e.code().message());
    } catch (const std::bad_alloc&) {
      refused_ = refusal(wanted, "out of memory");
    }
  }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  ~HelperThreads() {
    for (std::thread& thread : pool_) thread.join();
  }

  template <typename Look>
  void wait(Look look) {
    std::unique_lock lock(mutex_);
    while (!finished_.wait_for(lock, std::chrono::milliseconds(20), [&] { return running_ == 0; })) {
      lock.unlock();
      look();
      lock.lock();
    }
  }
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  std::string refusal(std::size_t wanted, const std::string& cause) const {
    return "cannot start " + std::to_string(wanted) + " threads: " + cause + "; going on with " +
           std::to_string(pool_.size() + 1);
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t running_ = 0;
  std::vector<std::thread> pool_;
  std::optional<std::string> refused_;
};

// What split() met besides the scenarios' own failures.
struct SplitOutcome {
  std::optional<Failure> failure;
  bool interrupted = false;            // PyErr_CheckSignals set the error
  std::exception_ptr error;            // a worker's exception (std::bad_alloc, ...)
  std::optional<std::string> refused;  // "cannot start 64 threads: ...; going on with 39"
};

// Runs work(begin, end) over [0, count) in chunks that the calling thread
// and up to threads - 1 more take in turn, and gives the failure with the
// lowest index. Each scenario is computed alone, so the results do not
// depend on who takes which chunk. Between chunks, and while it waits for
// the others, the calling thread looks for Python's signals (a chunk is
// some milliseconds of work): on one, every thread stops after its chunk
// and the call raises Python's exception.
// Threads that the system refuses to start are done without.
// Below some thousands of scenarios a thread costs more than it saves:
// `least_per_thread` and `chunk` count items of work, scenarios by default.
template <typename Work>
SplitOutcome split(std::size_t count, std::size_t threads, SignalWatch& signals, Work work,
                   std::size_t least_per_thread = 4096, std::size_t chunk = 16384) {
  const std::size_t kLeastPerThread = least_per_thread;
  const std::size_t kChunk = chunk;
  threads = std::max<std::size_t>(1, std::min(threads, (count + kLeastPerThread - 1) / kLeastPerThread));
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> failed_chunk{chunks};  // the lowest chunk that failed
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards outcome
  SplitOutcome outcome;

  // One chunk, or false when there are no more to take.
  const auto take_chunk = [&]() -> bool {
    if (stop.load()) return false;
    const std::size_t chunk = next_chunk.fetch_add(1);
    // Chunks are taken in order: none after a failed one can hold the first failure.
    if (chunk >= chunks || chunk > failed_chunk.load()) return false;
    const std::size_t begin = chunk * kChunk;
    std::optional<Failure> failed = work(begin, std::min(count, begin + kChunk));
    if (failed) {
      std::lock_guard lock(mutex);
      if (!outcome.failure || failed->index < outcome.failure->index) outcome.failure = std::move(failed);
      std::size_t lowest = failed_chunk.load();
      while (chunk < lowest && !failed_chunk.compare_exchange_weak(lowest, chunk)) {
      }
    }
    return true;
  };
  const auto keep_error = [&](std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (!outcome.error) outcome.error = std::move(error);
    stop.store(true);
  };

  const auto look = [&] {
    if (!outcome.interrupted && signals.interrupted()) {
      outcome.interrupted = true;
      stop.store(true);
    }
  };
  HelperThreads helpers(threads, [&] {
    try {
      while (take_chunk()) {
      }
    } catch (...) {
      keep_error(std::current_exception());
    }
  });
  outcome.refused = helpers.refused();
  try {
    while (take_chunk()) look();
  } catch (...) {
    keep_error(std::current_exception());
  }
  helpers.wait(look);
  return outcome;
}

std::size_t thread_count(std::optional<std::size_t> threads) {
  if (threads) {
    if (*threads == 0) throw py::value_error("threads must be at least 1");
    return *threads;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

py::object failure_object(const std::optional<Failure>& failure) {
  if (!failure) return py::none();
  return py::make_tuple(failure->index, failure->kind, failure->input, failure->rule, failure->root);
}

void store(const std::array<float*, 5>& o, std::size_t at, const vesk::ModelResult& r) {
  o[0][at] = r.Y;
  o[1][at] = r.Sigma;
  o[2][at] = r.Tau;
  o[3][at] = r.SigT;
  o[4][at] = r.SigArb;
}

// `N` arrays of `shape`, filled by range(begin, end, out) over [0, count)
// in contiguous ranges on `threads` threads with the interpreter lock
// released; range returns the first failure in its range, if any. The
// tuple holds the arrays, then the first failure or None.
template <typename Real, std::size_t N, typename Range>
py::tuple run_ranges(std::size_t count, const std::vector<py::ssize_t>& shape, std::optional<std::size_t> threads,
                     Range range) {
  const std::size_t workers = thread_count(threads);
  std::array<py::array_t<Real, py::array::c_style>, N> out;
  std::array<Real*, N> o{};
  for (std::size_t k = 0; k < N; ++k) {
    out[k] = py::array_t<Real, py::array::c_style>(shape);
    o[k] = out[k].mutable_data();
  }
  SplitOutcome outcome;
  SignalWatch signals;
  {
    py::gil_scoped_release unlocked;
    outcome = split(count, workers, signals, [&](std::size_t begin, std::size_t end) { return range(begin, end, o); });
  }
  if (outcome.interrupted) throw py::error_already_set();
  // pybind11 turns std::bad_alloc into MemoryError and other exceptions
  // into RuntimeError.
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (outcome.refused && PyErr_WarnEx(PyExc_RuntimeWarning, outcome.refused->c_str(), 1) != 0) {
    throw py::error_already_set();
  }
  py::tuple result(N + 1);
  for (std::size_t k = 0; k < N; ++k) result[k] = out[k];
  result[N] = failure_object(outcome.failure);
  return result;
}

// The five results of every scenario, `width` values each (one row, or all
// 24), as arrays of shape (count) or (count, width). The scenarios go in
// blocks: those of a block that pass check_scenario, up to the first that
// does not, are given to `fill(first, scenarios, o)`, which sets the values
// of scenario first + j at o[k][(first + j) * width ...].
template <typename Fill>
py::tuple run_scenarios(const std::vector<py::array>& arrays, std::size_t count, std::optional<std::size_t> threads,
                        bool with_period, std::size_t width, Fill fill) {
  const std::vector<Input> in = take_inputs(arrays, count, with_period);
  std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(count)};
  if (width > 1) shape.push_back(static_cast<py::ssize_t>(width));
  return run_ranges<float, 5>(
      count, shape, threads,
      [&](std::size_t begin, std::size_t end, const std::array<float*, 5>& o) -> std::optional<Failure> {
        // Blocks, so that the batch evaluation can take them on vector lanes.
        constexpr std::size_t kBlock = 1024;
        std::vector<vesk::Scenario> scenarios(kBlock);
        for (std::size_t first = begin; first < end; first += kBlock) {
          const std::size_t size = std::min(kBlock, end - first);
          std::optional<Failure> rule;
          std::size_t checked = 0;
          for (; checked < size; ++checked) {
            scenarios[checked] = scenario_at(in, first + checked);
            if (std::optional<vesk::ScenarioProblem> problem = vesk::check_scenario(scenarios[checked])) {
              rule = rule_failure(first + checked, *problem);
              break;
            }
          }
          if (std::optional<Failure> failed =
                  fill(first, std::span<const vesk::Scenario>(scenarios.data(), checked), o)) {
            return failed;
          }
          if (rule) return rule;
        }
        return std::nullopt;
      });
}

Failure model_failure(std::size_t index, const vesk::EvaluationError& error) {
  if (error.kind == vesk::EvaluationError::Kind::period_not_in_table)
    return Failure{index, "period", "T", error.message()};
  if (error.kind == vesk::EvaluationError::Kind::period_outside_table) {
    return Failure{index, "period", "outside", error.message()};
  }
  return Failure{index, "sqrt", std::to_string(error.row), error.message(),
                 std::string(vesk::root_name(error.negative_root.root))};
}

vesk::PeriodRule period_rule(bool exact_periods) {
  return exact_periods ? vesk::PeriodRule::exact : vesk::PeriodRule::interpolated;
}

py::tuple evaluate_arrays(const vesk::CoefficientTable& table, const std::vector<py::array>& arrays, std::size_t count,
                          std::optional<std::size_t> threads, bool exact_periods) {
  const vesk::BatchOptions options{vesk::Kernel::automatic, period_rule(exact_periods)};
  return run_scenarios(arrays, count, threads, true, 1,
                       [&](std::size_t first, std::span<const vesk::Scenario> scenarios,
                           const std::array<float*, 5>& o) -> std::optional<Failure> {
                         thread_local std::vector<vesk::ModelResult> results;
                         results.resize(scenarios.size());
                         std::optional<vesk::BatchError> failed =
                             vesk::evaluate(table, scenarios, std::span<vesk::ModelResult>(results), options);
                         const std::size_t done = failed ? failed->index : scenarios.size();
                         for (std::size_t j = 0; j < done; ++j) store(o, first + j, results[j]);
                         if (!failed) return std::nullopt;
                         return model_failure(first + failed->index, failed->error);
                       });
}

// Every row of the table for each scenario: results of shape (count, 24).
py::tuple spectrum_arrays(const vesk::CoefficientTable& table, const std::vector<py::array>& arrays, std::size_t count,
                          std::optional<std::size_t> threads) {
  return run_scenarios(arrays, count, threads, false, vesk::kRowCount,
                       [&](std::size_t first, std::span<const vesk::Scenario> scenarios,
                           const std::array<float*, 5>& o) -> std::optional<Failure> {
                         for (std::size_t j = 0; j < scenarios.size(); ++j) {
                           const std::size_t i = first + j;
                           auto points = vesk::evaluate_spectrum(table, scenarios[j]);
                           if (!points)
                             return Failure{i, "rule", std::string(points.error().input), "must be a finite number"};
                           for (std::size_t r = 0; r < vesk::kRowCount; ++r) {
                             const vesk::SpectrumPoint& p = (*points)[r];
                             if (p.error) {
                               return Failure{i, "sqrt", std::to_string(p.row), p.error->message(),
                                              std::string(vesk::root_name(p.error->negative_root.root))};
                             }
                             store(o, i * vesk::kRowCount + r, p.result);
                           }
                         }
                         return std::nullopt;
                       });
}

// A rupture from Python's (lon, lat, ztor, strike, dip, length, width, mw,
// rake, frv, fnm), the last three None when not given. The Python half has
// made mw, frv and fnm 32-bit reals already (numpy's rounding, infinite
// beyond the range), so that they narrow here without loss.
vesk::Rupture rupture_from(const py::tuple& fields) {
  if (fields.size() != 11) throw std::invalid_argument("a rupture is 11 fields");
  const auto single = [](const py::handle& h) { return vesk::round_to_float(h.cast<double>()); };
  vesk::Rupture r;
  r.lon = fields[0].cast<double>();
  r.lat = fields[1].cast<double>();
  r.Ztor = fields[2].cast<double>();
  r.strike = fields[3].cast<double>();
  r.Dip = fields[4].cast<double>();
  r.length = fields[5].cast<double>();
  r.width = fields[6].cast<double>();
  r.Mw = single(fields[7]);
  if (!fields[8].is_none()) r.rake = fields[8].cast<double>();
  if (!fields[9].is_none()) r.Frv = single(fields[9]);
  if (!fields[10].is_none()) r.Fnm = single(fields[10]);
  return r;
}

// None, or the rupture's fault as (member, rule).
py::object rupture_fault(const py::tuple& fields) {
  std::optional<vesk::GeometryError> fault = vesk::check_rupture(rupture_from(fields));
  if (!fault) return py::none();
  return py::make_tuple(std::string(fault->field), std::string(fault->rule));
}

// The sites' positions: flat float64 arrays of the full length or of 1.
struct Positions {
  const double* lon;
  const double* lat;
  std::size_t lon_step, lat_step;

  Positions(const DoubleArray& lon_array, const DoubleArray& lat_array, std::size_t count)
      : lon(lon_array.data()), lat(lat_array.data()), lon_step(step_over(lon_array, count)),
        lat_step(step_over(lat_array, count)) {}
  vesk::Site at(std::size_t i) const { return {lon[i * lon_step], lat[i * lat_step]}; }
};

Failure site_failure(std::size_t index, const vesk::GeometryError& error) {
  return {index, "site", std::string(error.field), std::string(error.rule)};
}

// Rrup, Rjb and Rx (float64, km) of every site, and the first failure.
py::tuple distances_arrays(const py::tuple& rupture_fields, const DoubleArray& lon, const DoubleArray& lat,
                           std::size_t count, std::optional<std::size_t> threads) {
  const vesk::Rupture rupture = rupture_from(rupture_fields);
  const Positions sites(lon, lat, count);
  return run_ranges<double, 3>(
      count, {static_cast<py::ssize_t>(count)}, threads,
      [&](std::size_t begin, std::size_t end, const std::array<double*, 3>& o) -> std::optional<Failure> {
        for (std::size_t i = begin; i < end; ++i) {
          vesk::Expected<vesk::SiteDistances, vesk::GeometryError> d = vesk::distances(rupture, sites.at(i));
          if (!d) return site_failure(i, d.error());
          o[0][i] = d->Rrup;
          o[1][i] = d->Rjb;
          o[2][i] = d->Rx;
        }
        return std::nullopt;
      });
}

// The model at every site of a rupture: the rupture's Mw, faulting flags,
// Ztor and Dip, the site's distances, and Vs30, Z25 and T from `arrays`
// (in that order), as vesk::site_scenario makes the scenario for the tool.
py::tuple evaluate_at_sites(const vesk::CoefficientTable& table, const py::tuple& rupture_fields,
                            const DoubleArray& lon, const DoubleArray& lat, const std::vector<py::array>& arrays,
                            std::size_t count, std::optional<std::size_t> threads, bool exact_periods) {
  const vesk::Rupture rupture = rupture_from(rupture_fields);
  const Positions sites(lon, lat, count);
  const vesk::PeriodRule rule = period_rule(exact_periods);
  if (arrays.size() != 3) throw std::invalid_argument("the site inputs are vs30, z25 and period");
  const std::vector<Input> in = take_inputs(arrays, count);
  return run_ranges<float, 5>(
      count, {static_cast<py::ssize_t>(count)}, threads,
      [&](std::size_t begin, std::size_t end, const std::array<float*, 5>& o) -> std::optional<Failure> {
        for (std::size_t i = begin; i < end; ++i) {
          vesk::Expected<vesk::SiteDistances, vesk::GeometryError> d = vesk::distances(rupture, sites.at(i));
          if (!d) return site_failure(i, d.error());
          vesk::Scenario s = vesk::site_scenario(rupture, *d);
          s.Vs30 = in[0][i];
          s.Z25 = in[1][i];
          s.T = in[2][i];
          if (std::optional<vesk::ScenarioProblem> problem = vesk::check_scenario(s)) return rule_failure(i, *problem);
          vesk::Expected<vesk::ModelResult, vesk::EvaluationError> r = vesk::evaluate(table, s, rule);
          if (!r) return model_failure(i, r.error());
          store(o, i, *r);
        }
        return std::nullopt;
      });
}

// The shortest digits of a 32-bit real: "0.01", "10".
std::string shortest(float value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The ruptures of vesk.hazard as the caller's columns, read in place: the
// rupture file's fields (mw, frv and fnm float32, the rest float64), rake,
// frv and fnm either absent, one for every rupture, or with a mask of the
// ruptures that give them.
class RuptureColumns {
 public:
  RuptureColumns(const std::vector<py::object>& columns, const std::vector<py::object>& given, std::size_t count) {
    if (columns.size() != 11 || given.size() != 3) throw std::invalid_argument("a rupture is 11 columns");
    for (std::size_t k = 0; k < 11; ++k) {
      if (columns[k].is_none()) {
        if (k < 8) throw std::invalid_argument("the ruptures' first 8 columns are required");
        continue;
      }
      const py::array column = columns[k].cast<py::array>();
      const bool single = k == 7 || k == 9 || k == 10;
      if (!column.dtype().is(single ? py::dtype::of<float>() : py::dtype::of<double>()) || column.ndim() != 1 ||
          !(column.flags() & py::array::c_style) || static_cast<std::size_t>(column.size()) != count)
        throw std::invalid_argument("a rupture column is not a flat array of the ruptures' length and type");
      columns_[k] = column;
      data_[k] = column.data();
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (given[k].is_none()) continue;
      const py::array mask = given[k].cast<py::array>();
      if (!mask.dtype().is(py::dtype::of<bool>()) || mask.ndim() != 1 || !(mask.flags() & py::array::c_style) ||
          static_cast<std::size_t>(mask.size()) != count || data_[8 + k] == nullptr)
        throw std::invalid_argument("a rupture column's mask is not a flat bool array of the ruptures' length");
      masks_[k] = mask;
      given_[k] = static_cast<const bool*>(mask.data());
    }
  }

  vesk::Rupture at(std::size_t i) const {
    vesk::Rupture r;
    r.lon = real(0, i), r.lat = real(1, i), r.Ztor = real(2, i), r.strike = real(3, i), r.Dip = real(4, i);
    r.length = real(5, i), r.width = real(6, i), r.Mw = single(7, i);
    if (has(0, i)) r.rake = real(8, i);
    if (has(1, i)) r.Frv = single(9, i);
    if (has(2, i)) r.Fnm = single(10, i);
    return r;
  }

 private:
  double real(std::size_t k, std::size_t i) const { return static_cast<const double*>(data_[k])[i]; }
  float single(std::size_t k, std::size_t i) const { return static_cast<const float*>(data_[k])[i]; }
  bool has(std::size_t optional, std::size_t i) const {
    return data_[8 + optional] != nullptr && (given_[optional] == nullptr || given_[optional][i]);
  }

  std::array<py::array, 11> columns_;  // held, so that the data stay
  std::array<py::array, 3> masks_;
  std::array<const void*, 11> data_{};
  std::array<const bool*, 3> given_{};
};

// The pairs of a rupture and a site outside an input's validity range, as
// `vesk hazard` counts them (a pair under the first such input, its first
// period), and the first of them in the list's order: rupture, then site.
struct PairsOutside {
  std::uint64_t count = 0;
  std::size_t rupture = 0, site = 0;
  float value = 0;
};
using PairsOutsideByInput = std::array<PairsOutside, vesk::kScenarioInputs.size()>;

void add_pairs_outside(PairsOutsideByInput& into, const PairsOutsideByInput& from) {
  for (std::size_t k = 0; k < into.size(); ++k) {
    if (from[k].count == 0) continue;
    if (into[k].count == 0 || std::pair(from[k].rupture, from[k].site) < std::pair(into[k].rupture, into[k].site)) {
      const std::uint64_t count = into[k].count;
      into[k] = from[k];
      into[k].count += count;
    } else {
      into[k].count += from[k].count;
    }
  }
}

// The hazard curves of the sites: for each rupture (in list order), site
// and period, the model's ln median and sigma at the site's distances and
// Vs30, Z2.5, its rate x P(ln Y > ln level) added into the site's curve.
// The ruptures are taken from the caller's columns a block at a time, and
// the threads share each block's sites, so that each curve sums the
// ruptures in the same order whatever the threads. Returns the rates, sites
// x periods x levels (float64), their probabilities of exceedance in
// `years`, None or the first bad rupture as (rupture, member, rule), None
// or the first fault as (site, rupture, message), and the pairs outside
// the validity ranges as (input, count, rupture, site, value) for each
// input with any.
py::tuple hazard_arrays(const vesk::CoefficientTable& table, const std::vector<py::object>& rupture_columns,
                        const std::vector<py::object>& rupture_given, const DoubleArray& rupture_rates,
                        const DoubleArray& lon, const DoubleArray& lat, const FloatArray& vs30, const FloatArray& z25,
                        const FloatArray& periods, const DoubleArray& level_values, const std::string& truncation_text,
                        bool arbitrary_component, double years, std::optional<std::size_t> threads, bool exact_periods,
                        bool allow_extreme) {
  vesk::Expected<vesk::Truncation, vesk::HazardError> truncation = vesk::Truncation::parse(truncation_text);
  if (!truncation) throw py::value_error("truncation \"" + truncation_text + "\": " + truncation.error().message());
  vesk::Expected<vesk::IntensityLevels, vesk::HazardError> levels =
      vesk::IntensityLevels::make(std::vector<double>(level_values.data(), level_values.data() + level_values.size()));
  if (!levels) throw py::value_error("levels: " + levels.error().message());
  if (vesk::Expected<double, vesk::HazardError> checked = vesk::probability_of_exceedance(0, years); !checked)
    throw py::value_error("years: " + checked.error().message());
  const std::size_t rupture_count = static_cast<std::size_t>(rupture_rates.size());
  const RuptureColumns columns(rupture_columns, rupture_given, rupture_count);
  const std::size_t count = static_cast<std::size_t>(lon.size()), period_count = periods.size();
  if (lat.size() != lon.size() || vs30.size() != lon.size() || z25.size() != lon.size())
    throw std::invalid_argument("one lon, lat, vs30 and z25 a site");
  if (period_count == 0) throw std::invalid_argument("no period");
  DoubleArray out({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(period_count),
                   static_cast<py::ssize_t>(levels->size())});
  double* rates = out.mutable_data();
  const std::size_t curve_size = period_count * levels->size();
  std::fill(rates, rates + count * curve_size, 0.0);
  const auto result = [&](py::object rupture_fault, py::object pair_fault, py::list outside) {
    DoubleArray poe({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(period_count),
                     static_cast<py::ssize_t>(levels->size())});
    // Each rate is finite and not negative, as add_exceedance_rates keeps it.
    for (std::size_t k = 0; k < count * curve_size; ++k)
      poe.mutable_data()[k] = *vesk::probability_of_exceedance(rates[k], years);
    return py::make_tuple(out, poe, rupture_fault, pair_fault, outside);
  };
  // Every rupture checked before any is used, as a list of vesk.Rupture is.
  for (std::size_t r = 0; r < rupture_count; ++r) {
    if (std::optional<vesk::GeometryError> fault = vesk::check_rupture(columns.at(r))) {
      return result(py::make_tuple(r, std::string(fault->field), std::string(fault->rule)), py::none(), py::list());
    }
  }

  const vesk::PeriodRule rule = period_rule(exact_periods);
  // A block of ruptures is some hundreds of kilobytes, whatever the list's length.
  constexpr std::size_t kBlock = 4096;
  std::vector<vesk::Rupture> block;
  block.reserve(std::min(kBlock, rupture_count));
  std::mutex mutex;
  std::optional<std::pair<std::size_t, std::size_t>> first_fault;  // (site, rupture)
  std::string fault_message;
  PairsOutsideByInput outside{};
  std::optional<std::string> fewer_threads;
  SignalWatch signals;
  for (std::size_t first = 0; first < rupture_count; first += kBlock) {
    block.clear();
    for (std::size_t r = first; r < std::min(rupture_count, first + kBlock); ++r) block.push_back(columns.at(r));
    // Past a fault at a site, only the sites before it can hold the first fault.
    const std::size_t sites = first_fault ? first_fault->first : count;
    const auto site_work = [&](std::size_t begin, std::size_t end) -> std::optional<Failure> {
      PairsOutsideByInput noted{};
      std::optional<Failure> failed;
      for (std::size_t i = begin; i < end && !failed; ++i) {
        const vesk::Site site{lon.data()[i], lat.data()[i]};
        for (std::size_t b = 0; b < block.size(); ++b) {
          const std::size_t r = first + b;
          std::string problem;
          vesk::Expected<vesk::SiteDistances, vesk::GeometryError> d = vesk::distances(block[b], site);
          if (!d) {
            problem = std::string(d.error().field) + ": " + std::string(d.error().rule);
          } else {
            vesk::Scenario s = vesk::site_scenario(block[b], *d);
            s.Vs30 = vs30.data()[i];
            s.Z25 = z25.data()[i];
            for (std::size_t p = 0; p < period_count && problem.empty(); ++p) {
              s.T = periods.data()[p];
              if (std::optional<vesk::ScenarioProblem> rejected = vesk::check_scenario(s)) {
                problem = std::string(rejected->input) + ": " + std::string(rejected->rule);
                break;
              }
              if (p == 0) {
                if (std::optional<vesk::ExtremeValue> extreme = vesk::beyond_physical_limits(s);
                    extreme && !allow_extreme) {
                  const vesk::ScenarioInput& input = *extreme->input;
                  problem = std::string(input.name) + " " + shortest(s.*input.field) +
                            (input.unit.empty() ? "" : " " + std::string(input.unit)) +
                            " is beyond any physical meaning: " + std::string(extreme->cause) +
                            " (allow_extreme=True takes it as it is)";
                  break;
                }
                if (const vesk::ScenarioInput* input = vesk::outside_validity_range(s)) {
                  PairsOutside& pairs = noted[static_cast<std::size_t>(input - vesk::kScenarioInputs.data())];
                  if (pairs.count++ == 0 || std::pair(r, i) < std::pair(pairs.rupture, pairs.site))
                    pairs.rupture = r, pairs.site = i, pairs.value = s.*input->field;
                }
              }
              vesk::Expected<vesk::ModelResult, vesk::EvaluationError> result = vesk::evaluate(table, s, rule);
              if (!result) {
                problem = result.error().message();
                break;
              }
              const double mu = std::log(static_cast<double>(result->Y));
              const double sigma = arbitrary_component ? result->SigArb : result->SigT;
              std::span<double> curve(rates + i * curve_size + p * levels->size(), levels->size());
              if (std::optional<vesk::HazardError> refused =
                      vesk::add_exceedance_rates(*levels, mu, sigma, rupture_rates.data()[r], *truncation, curve)) {
                problem = vesk::intensity_measure_name(s.T) + ": " + refused->message();
              }
            }
          }
          if (!problem.empty()) {
            std::lock_guard lock(mutex);
            if (!first_fault || std::pair(i, r) < *first_fault) {
              first_fault = std::pair(i, r);
              fault_message = std::move(problem);
            }
            failed = Failure{i, "hazard", "", ""};
            break;
          }
        }
      }
      std::lock_guard lock(mutex);
      add_pairs_outside(outside, noted);
      return failed;
    };
    const std::size_t per_site = std::max<std::size_t>(1, block.size() * period_count);
    const std::size_t chunk = std::max<std::size_t>(1, 16384 / per_site);
    SplitOutcome outcome;
    {
      py::gil_scoped_release unlocked;
      outcome =
          split(sites, thread_count(threads), signals, site_work, std::max<std::size_t>(1, 4096 / per_site), chunk);
    }
    if (outcome.interrupted) throw py::error_already_set();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if (outcome.refused && !fewer_threads) fewer_threads = outcome.refused;
  }
  if (fewer_threads && PyErr_WarnEx(PyExc_RuntimeWarning, fewer_threads->c_str(), 1) != 0)
    throw py::error_already_set();
  py::object fault = py::none();
  if (first_fault) fault = py::make_tuple(first_fault->first, first_fault->second, fault_message);
  py::list pairs_outside;
  for (std::size_t k = 0; k < outside.size(); ++k) {
    const PairsOutside& pairs = outside[k];
    if (pairs.count > 0) pairs_outside.append(py::make_tuple(k, pairs.count, pairs.rupture, pairs.site, pairs.value));
  }
  return result(py::none(), fault, pairs_outside);
}

// The level of each curve (the last axis of `rates`, over `level_values`)
// at annual rate `rate`, and where it stands: 0 interpolated, 1 at least,
// 2 at most (vesk::LevelBound's order).
py::tuple uniform_hazard_arrays(const DoubleArray& level_values, const DoubleArray& rates, double rate) {
  vesk::Expected<vesk::IntensityLevels, vesk::HazardError> levels =
      vesk::IntensityLevels::make(std::vector<double>(level_values.data(), level_values.data() + level_values.size()));
  if (!levels) throw py::value_error("levels: " + levels.error().message());
  const std::size_t size = levels->size();
  if (rates.ndim() < 1 || static_cast<std::size_t>(rates.shape(rates.ndim() - 1)) != size)
    throw py::value_error("the curves' last axis must be as long as the levels");
  const std::size_t curves = static_cast<std::size_t>(rates.size()) / size;
  std::vector<py::ssize_t> shape(rates.shape(), rates.shape() + rates.ndim() - 1);
  DoubleArray out(shape);
  py::array_t<std::int8_t, py::array::c_style> bounds(shape);
  for (std::size_t c = 0; c < curves; ++c) {
    vesk::Expected<vesk::UniformHazardLevel, vesk::HazardError> level =
        vesk::level_at_rate(*levels, std::span<const double>(rates.data() + c * size, size), rate);
    if (!level) throw py::value_error("curve " + std::to_string(c) + ": " + level.error().message());
    out.mutable_data()[c] = level->level;
    bounds.mutable_data()[c] = static_cast<std::int8_t>(level->bound);
  }
  return py::make_tuple(out, bounds);
}

// The table as its 576 coefficients, row by row in file column order.
FloatArray table_coefficients(const vesk::CoefficientTable& table) {
  FloatArray values({static_cast<py::ssize_t>(vesk::kRowCount), static_cast<py::ssize_t>(vesk::kColumnCount)});
  auto v = values.mutable_unchecked<2>();
  for (std::size_t r = 0; r < vesk::kRowCount; ++r) {
    for (std::size_t c = 0; c < vesk::kColumnCount; ++c) v(r, c) = table.rows[r].*vesk::kColumns[c];
  }
  return values;
}

vesk::CoefficientTable table_from_coefficients(const FloatArray& values) {
  if (values.ndim() != 2 || static_cast<std::size_t>(values.shape(0)) != vesk::kRowCount ||
      static_cast<std::size_t>(values.shape(1)) != vesk::kColumnCount) {
    throw py::value_error("a coefficient table is 24 rows of 24 values");
  }
  vesk::CoefficientTable table;
  auto v = values.unchecked<2>();
  for (std::size_t r = 0; r < vesk::kRowCount; ++r) {
    for (std::size_t c = 0; c < vesk::kColumnCount; ++c) table.rows[r].*vesk::kColumns[c] = v(r, c);
  }
  return table;
}

// "CoefficientTable('VESK_COEFS.TXT': 24 rows, periods 0.01 to 10 s, PGA, PGV, PGD)":
// where the table came from (its `source`, set by vesk.read_coefficients),
// its rows and its periods.
std::string table_repr(const py::object& self) {
  const auto& table = self.cast<const vesk::CoefficientTable&>();
  py::object source = py::getattr(self, "source", py::none());
  std::string text = "CoefficientTable(";
  text += source.is_none() ? std::string("from an array") : py::repr(source).cast<std::string>();
  text += ": " + std::to_string(vesk::kRowCount) + " rows";
  float low = 0, high = 0;
  std::string named;
  for (float T : table.periods()) {
    const vesk::RowKind kind = vesk::row_kind(T);
    if (kind == vesk::RowKind::spectral) {
      low = low == 0 ? T : std::min(low, T);
      high = std::max(high, T);
    } else if (std::string name(vesk::row_kind_name(kind)); named.find(name) == std::string::npos) {
      named += ", " + name;
    }
  }
  if (high > 0) text += ", periods " + shortest(low) + " to " + shortest(high) + " s";
  return text + named + ")";
}

// Each input's ranges from the table of inputs: (argument, library name,
// unit, validity (low, high, decimals) or None, physical limits (low, high,
// high included, cause below, cause above) or None).
py::tuple scenario_ranges() {
  py::tuple ranges(vesk::kScenarioInputs.size());
  for (std::size_t k = 0; k < vesk::kScenarioInputs.size(); ++k) {
    const vesk::ScenarioInput& input = vesk::kScenarioInputs[k];
    py::object validity = py::none(), limits = py::none();
    if (input.validity) validity = py::make_tuple(input.validity->low, input.validity->high, input.validity->decimals);
    if (input.limits) {
      limits = py::make_tuple(input.limits->low, input.limits->high, input.limits->high_included,
                              std::string(input.limits->low_cause), std::string(input.limits->high_cause));
    }
    ranges[k] =
        py::make_tuple(std::string(input.column), std::string(input.name), std::string(input.unit), validity, limits);
  }
  return ranges;
}

// A flatfile's header read through a mapping: `entries` are "KEY=NAME"
// texts over the NGA-West2 names when `ngaw2`. Returns the header's names
// as the plain form has them (a column not mapped gets "#<column>") and
// the rake's column or None; a mapping or header at fault raises
// ValueError with the words that follow "(the header): " or "columns: ".
py::tuple map_flatfile_columns(const std::vector<std::string>& names, bool ngaw2,
                               const std::vector<std::string>& entries) {
  std::vector<vesk::ColumnEntry> parsed;
  for (const std::string& text : entries) {
    vesk::Expected<vesk::ColumnEntry, std::string> entry = vesk::parse_column_entry(text);
    if (!entry) throw py::value_error("columns: " + entry.error());
    parsed.push_back(std::move(*entry));
  }
  vesk::Expected<vesk::ColumnMapping, std::string> mapping =
      vesk::with_entries(ngaw2 ? vesk::ngaw2_mapping() : vesk::ColumnMapping{}, parsed);
  if (!mapping) throw py::value_error("columns: " + mapping.error());
  vesk::Expected<vesk::MappedHeader, std::string> mapped = vesk::map_flatfile_header(names, *mapping);
  if (!mapped) throw py::value_error("(the header): " + mapped.error());
  std::vector<std::string> plain;
  std::size_t begin = 0;
  const std::string& header = mapped->header;
  for (std::size_t comma = header.find(',');; comma = header.find(',', begin)) {
    plain.push_back(header.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  py::object rake = mapped->rake_column ? py::object(py::int_(*mapped->rake_column)) : py::object(py::none());
  return py::make_tuple(plain, rake);
}

// A column of texts read by `read` into `out`: None, or the first field
// refused as (index, the refusal in words).
template <typename Real, typename Read>
py::tuple read_texts(const std::vector<std::string>& texts, Read read) {
  py::array_t<Real, py::array::c_style> out(static_cast<py::ssize_t>(texts.size()));
  Real* values = out.mutable_data();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    vesk::Expected<Real, std::string> value = read(texts[i]);
    if (!value) return py::make_tuple(out, py::make_tuple(i, value.error()));
    values[i] = *value;
  }
  return py::make_tuple(out, py::none());
}

// Recorded values that are numbers already: NaN where there is none.
py::tuple recorded_values(const DoubleArray& numbers) {
  DoubleArray out(numbers.size());
  const double* in = numbers.data();
  double* values = out.mutable_data();
  for (py::ssize_t i = 0; i < numbers.size(); ++i) {
    vesk::Expected<double, std::string> value = vesk::recorded_value(in[i]);
    if (!value) return py::make_tuple(out, py::make_tuple(i, value.error()));
    values[i] = *value;
  }
  return py::make_tuple(out, py::none());
}

py::tuple faulting_styles(const DoubleArray& rakes) {
  FloatArray frv(rakes.size()), fnm(rakes.size());
  for (py::ssize_t i = 0; i < rakes.size(); ++i) {
    const vesk::FaultingStyle style = vesk::faulting_style(rakes.data()[i]);
    frv.mutable_data()[i] = style.Frv;
    fnm.mutable_data()[i] = style.Fnm;
  }
  return py::make_tuple(frv, fnm);
}

// One measure's recordings, in the order given: `events` tells the events
// apart by numbers from 0 (the accumulator numbers them as this measure's
// recordings first name them), `observed` each recording's value and Y ...
// SigArb the model's; `terms` takes 6 values a recording.
struct MeasureRecordings {
  std::size_t count = 0;
  const std::int64_t* events = nullptr;
  const double* observed = nullptr;
  const float *Y = nullptr, *Sigma = nullptr, *Tau = nullptr, *SigT = nullptr, *SigArb = nullptr;
  double* terms = nullptr;
};

struct MeasureOutcome {
  std::optional<std::pair<std::size_t, std::string>> refused;  // the first recording refused, and why
  std::optional<vesk::Expected<vesk::ResidualSummary, vesk::ResidualError>> summary;
  std::exception_ptr error;
};

// Every pass of vesk::ResidualAccumulator over one measure's recordings,
// then its terms; stopped(i) is asked every 65,536 recordings and ends
// the work when true (the outcome then has no summary).
template <typename Stopped>
MeasureOutcome accumulate_measure(const MeasureRecordings& in, bool arbitrary_component, Stopped stopped) {
  MeasureOutcome outcome;
  const auto model = [&](std::size_t i) {
    return vesk::ModelResult{in.Y[i], in.Sigma[i], in.Tau[i], in.SigT[i], in.SigArb[i]};
  };
  // By event: its number among this measure's events.
  constexpr std::size_t kNoNumber = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> numbers;
  const auto event = [&](std::size_t i) { return numbers[static_cast<std::size_t>(in.events[i])]; };
  const auto stop_at = [&](std::size_t i) {
    constexpr std::size_t kEvery = 1 << 16;
    return i % kEvery == kEvery - 1 && stopped();
  };
  vesk::ResidualAccumulator residuals(arbitrary_component ? vesk::TotalSigma::sigarb : vesk::TotalSigma::sigt);
  for (std::size_t i = 0; i < in.count; ++i) {
    if (in.events[i] < 0) {
      outcome.refused.emplace(i, "an event number below 0");
      return outcome;
    }
    const auto code = static_cast<std::size_t>(in.events[i]);
    if (code >= numbers.size()) numbers.resize(std::max(code + 1, 2 * numbers.size()), kNoNumber);
    if (numbers[code] == kNoNumber) numbers[code] = residuals.event_count();
    if (std::optional<vesk::ResidualError> fault = residuals.add(event(i), in.observed[i], model(i))) {
      outcome.refused.emplace(i, std::string(fault->message()));
      return outcome;
    }
    if (stop_at(i)) return outcome;
  }
  while (residuals.next_pass()) {
    for (std::size_t i = 0; i < in.count; ++i) {
      residuals.revisit(event(i), in.observed[i], model(i));
      if (stop_at(i)) return outcome;
    }
  }
  vesk::Expected<vesk::ResidualSummary, vesk::ResidualError> summary = residuals.summary();
  for (std::size_t i = 0; i < in.count && summary; ++i) {
    vesk::Expected<vesk::RecordResiduals, vesk::ResidualError> t = residuals.terms(event(i), in.observed[i], model(i));
    const vesk::RecordResiduals r = t ? *t : vesk::RecordResiduals{};
    double* row = in.terms + i * 6;
    row[0] = r.total, row[1] = r.between, row[2] = r.within;
    row[3] = r.normalised_total, row[4] = r.normalised_between, row[5] = r.normalised_within;
    if (stop_at(i)) return outcome;
  }
  outcome.summary = std::move(summary);
  return outcome;
}

// The summary's values, NaN where one cannot be had, and why, or None.
py::tuple summary_values(const vesk::Expected<vesk::ResidualSummary, vesk::ResidualError>& summary) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  py::object why = py::none();
  vesk::ResidualSummary shown;
  if (summary) {
    shown = *summary;
    if (!shown.fit) why = py::str("no fit: " + std::string(shown.fit.error().message()));
  } else {
    why = py::str(std::string(summary.error().message()));
    shown.bias = shown.model_tau = shown.model_phi = shown.likelihood = shown.log_likelihood_score = none;
  }
  const vesk::ResidualFit fit =
      shown.fit ? *shown.fit : vesk::ResidualFit{none, none, none, std::nullopt, none, none, none};
  py::tuple values = py::make_tuple(shown.records, shown.events, shown.bias, fit.c, fit.c_standard_error, fit.tau,
                                    fit.tau_standard_error.value_or(none), fit.phi, fit.phi_standard_error,
                                    shown.model_tau, shown.model_phi, shown.likelihood, shown.log_likelihood_score);
  return py::make_tuple(values, why);
}

// Several measures' residuals, each (events, observed, y, sigma, tau,
// sigt, sigarb) as MeasureRecordings has them, the measures on up to
// `threads` threads without the interpreter lock; each measure is one
// thread's alone, so the results do not depend on `threads`. For each
// measure: (terms (n, 6): total, between, within and the three normalised;
// the summary: records, events, bias, c, its standard error, tau_fit, its,
// phi_fit, its, model_tau, model_phi, lh, llh; why the summary or its fit
// cannot be had, or None; the first recording refused as (index, words),
// or None). Ctrl-C raises KeyboardInterrupt within a fraction of a second.
py::list measures_residuals(const py::list& measures, bool arbitrary_component, std::optional<std::size_t> threads) {
  using Int64Array = py::array_t<std::int64_t, py::array::c_style>;
  std::vector<py::object> kept;  // the arrays, alive while the threads read them
  std::vector<MeasureRecordings> inputs;
  std::vector<DoubleArray> terms;
  for (const py::handle item : measures) {
    const py::tuple arrays = item.cast<py::tuple>();
    if (arrays.size() != 7) throw std::invalid_argument("a measure is 7 arrays");
    const auto events = arrays[0].cast<Int64Array>();
    const auto observed = arrays[1].cast<DoubleArray>();
    std::array<FloatArray, 5> model;
    for (std::size_t k = 0; k < 5; ++k) model[k] = arrays[k + 2].cast<FloatArray>();
    MeasureRecordings in;
    in.count = static_cast<std::size_t>(observed.size());
    if (static_cast<std::size_t>(events.size()) != in.count)
      throw std::invalid_argument("the recordings' arrays differ in length");
    for (const FloatArray& a : model) {
      if (static_cast<std::size_t>(a.size()) != in.count)
        throw std::invalid_argument("the recordings' arrays differ in length");
    }
    in.events = events.data();
    in.observed = observed.data();
    in.Y = model[0].data(), in.Sigma = model[1].data(), in.Tau = model[2].data();
    in.SigT = model[3].data(), in.SigArb = model[4].data();
    DoubleArray& out = terms.emplace_back(std::vector<py::ssize_t>{static_cast<py::ssize_t>(in.count), 6});
    in.terms = out.mutable_data();
    kept.push_back(events);
    kept.push_back(observed);
    for (FloatArray& a : model) kept.push_back(std::move(a));
    inputs.push_back(in);
  }

  const std::size_t count = inputs.size();
  std::vector<MeasureOutcome> outcomes(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  bool interrupted = false;
  std::optional<std::string> refused_threads;
  SignalWatch signals;
  const auto work = [&](auto stopped) {
    for (std::size_t k = next.fetch_add(1); k < count && !stop.load(); k = next.fetch_add(1)) {
      try {
        outcomes[k] = accumulate_measure(inputs[k], arbitrary_component, stopped);
      } catch (...) {
        outcomes[k].error = std::current_exception();
        stop.store(true);
      }
    }
  };
  {
    py::gil_scoped_release unlocked;
    const std::size_t wanted = std::min(thread_count(threads), std::max<std::size_t>(1, count));
    HelperThreads helpers(wanted, [&] { work([&] { return stop.load(); }); });
    refused_threads = helpers.refused();
    // The calling thread takes measures too, and alone acts on Python's signals.
    const auto look = [&] {
      if (!interrupted && signals.interrupted()) {
        interrupted = true;
        stop.store(true);
      }
      return stop.load();
    };
    work(look);
    helpers.wait(look);
  }
  if (interrupted) throw py::error_already_set();
  for (const MeasureOutcome& outcome : outcomes) {
    if (outcome.error) std::rethrow_exception(outcome.error);
  }
  if (refused_threads && PyErr_WarnEx(PyExc_RuntimeWarning, refused_threads->c_str(), 1) != 0) {
    throw py::error_already_set();
  }
  py::list results;
  for (std::size_t k = 0; k < count; ++k) {
    const MeasureOutcome& outcome = outcomes[k];
    if (outcome.refused) {
      results.append(py::make_tuple(terms[k], py::none(), py::none(),
                                    py::make_tuple(outcome.refused->first, outcome.refused->second)));
    } else {
      py::tuple values = summary_values(*outcome.summary);
      results.append(py::make_tuple(terms[k], values[0], values[1], py::none()));
    }
  }
  return results;
}

}  // namespace

PYBIND11_MODULE(_vesk, m) {
  m.doc() = "The compiled half of vesk; use the module vesk.";

  py::class_<vesk::CoefficientTable>(m, "CoefficientTable", py::dynamic_attr(),
                                     R"(The model's 24 rows of 24 coefficients.

Made by vesk.read_coefficients(path), or from a (24, 24) float32 array of
coefficients in file column order (vesk.column_names), row 22 the rock PGA
row. Pickles to the same bits.

>>> table = vesk.read_coefficients("VESK_COEFS.TXT")
>>> table.find_period_row(1.0), table.kinds[13], table.units[22]
(14, 'spectral', 'cm/s')
>>> c = table.coefficients
>>> c[13, vesk.column_names.index("SigLnY")]
0.61
>>> vesk.CoefficientTable(c).periods[13]
1.0
)")
      .def(py::init(&table_from_coefficients), py::arg("coefficients"))
      .def_property_readonly("periods",
                             [](const vesk::CoefficientTable& t) {
                               const std::array<float, vesk::kRowCount> p = t.periods();
                               FloatArray a(static_cast<py::ssize_t>(p.size()));
                               std::copy(p.begin(), p.end(), a.mutable_data());
                               return a;
                             })
      .def_property_readonly("kinds",
                             [](const vesk::CoefficientTable& t) {
                               std::vector<std::string> kinds;
                               for (float T : t.periods()) kinds.emplace_back(vesk::row_kind_name(vesk::row_kind(T)));
                               return kinds;
                             })
      .def_property_readonly("units",
                             [](const vesk::CoefficientTable& t) {
                               std::vector<std::string> units;
                               for (float T : t.periods()) units.emplace_back(vesk::row_kind_unit(vesk::row_kind(T)));
                               return units;
                             })
      .def_property_readonly(
          "coefficients", &table_coefficients,
          "A (24, 24) float32 copy of the coefficients, rows in file order, columns as vesk.column_names.")
      .def_property_readonly("rock_row_period", &vesk::CoefficientTable::rock_row_period,
                             "The period of row 22, the rock PGA row: 0 in a file laid out as the model expects.")
      .def(
          "find_period_row", [](const vesk::CoefficientTable& t, float T) { return vesk::find_period_row(t, T); },
          py::arg("period"),
          "The number (1 to 24) of the first row whose period equals the float32 of `period` exactly, or None.")
      .def("__repr__", &table_repr)
      .def(py::pickle(
          [](const py::object& self) {
            return py::make_tuple(table_coefficients(self.cast<const vesk::CoefficientTable&>()),
                                  self.attr("__dict__"));
          },
          [](const py::tuple& state) {
            return std::make_pair(table_from_coefficients(state[0].cast<FloatArray>()), state[1].cast<py::dict>());
          }));

  m.attr("column_names") = [] {
    py::tuple names(vesk::kColumnCount);
    for (std::size_t c = 0; c < vesk::kColumnCount; ++c) names[c] = py::str(std::string(vesk::kColumnNames[c]));
    return names;
  }();

  // The table, or (error_number, record, position, message, description).
  m.def("read_coefficient_file", [](const std::string& path) -> py::object {
    vesk::Expected<vesk::CoefficientTable, vesk::CoefficientFileError> table = vesk::read_coefficient_file(path);
    if (table) return py::cast(std::move(*table));
    const vesk::CoefficientFileError& e = table.error();
    return py::make_tuple(e.error_number, e.record, e.position, e.message, vesk::describe(e));
  });

  // The model's inputs in the library's order: (argument, library name,
  // unit, default or None, required).
  m.def("scenario_inputs", [] {
    py::tuple inputs(vesk::kScenarioInputs.size());
    for (std::size_t k = 0; k < vesk::kScenarioInputs.size(); ++k) {
      const vesk::ScenarioInput& input = vesk::kScenarioInputs[k];
      py::object default_value = input.default_value ? py::object(py::float_(*input.default_value)) : py::none();
      inputs[k] = py::make_tuple(std::string(input.column), std::string(input.name), std::string(input.unit),
                                 default_value, input.required);
    }
    return inputs;
  });
  m.def("scenario_ranges", &scenario_ranges);
  m.def("grid_periods", [] {
    FloatArray a(static_cast<py::ssize_t>(vesk::kGridPeriods.size()));
    std::copy(vesk::kGridPeriods.begin(), vesk::kGridPeriods.end(), a.mutable_data());
    return a;
  });
  m.def("log_spaced", [](float first, float last, std::size_t count) {
    const std::vector<float> v = vesk::log_spaced(first, last, count);
    FloatArray a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
  });
  m.def("rjb_for_vertical_rupture", [](const FloatArray& rrup, float ztor) {
    FloatArray rjb(rrup.size());
    const float* r = rrup.data();
    float* out = rjb.mutable_data();
    for (py::ssize_t i = 0; i < rrup.size(); ++i) out[i] = vesk::rjb_for_vertical_rupture(r[i], ztor);
    return rjb;
  });

  m.def("evaluate", &evaluate_arrays, py::arg("table"), py::arg("inputs"), py::arg("count"), py::arg("threads"),
        py::arg("exact_periods"));
  m.def("check_rupture", &rupture_fault, py::arg("rupture"));
  m.def("distances", &distances_arrays, py::arg("rupture"), py::arg("lon"), py::arg("lat"), py::arg("count"),
        py::arg("threads"));
  m.def("evaluate_at_sites", &evaluate_at_sites, py::arg("table"), py::arg("rupture"), py::arg("lon"), py::arg("lat"),
        py::arg("inputs"), py::arg("count"), py::arg("threads"), py::arg("exact_periods"));
  // The period of a name (SA(0.2), PGA, 0.6), or (None, the refusal in words).
  m.def("parse_intensity_measure", [](const std::string& text) -> py::object {
    vesk::Expected<float, std::string> T = vesk::parse_intensity_measure(text);
    if (T) return py::float_(*T);
    return py::make_tuple(py::none(), T.error());
  });
  m.def("intensity_measure_name", [](float T) { return vesk::intensity_measure_name(T); });
  // True where a period's results are interpolated between two rows.
  m.def("interpolated", [](const vesk::CoefficientTable& table, const FloatArray& periods) {
    py::array_t<bool> marks(periods.size());
    const float* T = periods.data();
    bool* out = marks.mutable_data();
    for (py::ssize_t i = 0; i < periods.size(); ++i) {
      vesk::Expected<vesk::PeriodRows, vesk::EvaluationError> rows = vesk::find_period_rows(table, T[i]);
      out[i] = rows && rows->interpolated();
    }
    return marks;
  });
  m.def("spectral_period_range", [](const vesk::CoefficientTable& table) -> py::object {
    std::optional<vesk::PeriodRange> range = vesk::spectral_period_range(table);
    if (!range) return py::none();
    return py::make_tuple(range->shortest, range->longest);
  });
  m.def("hazard", &hazard_arrays, py::arg("table"), py::arg("ruptures"), py::arg("given"), py::arg("rates"),
        py::arg("lon"), py::arg("lat"), py::arg("vs30"), py::arg("z25"), py::arg("periods"), py::arg("levels"),
        py::arg("truncation"), py::arg("arbitrary_component"), py::arg("years"), py::arg("threads"),
        py::arg("exact_periods"), py::arg("allow_extreme"));
  m.def("uniform_hazard", &uniform_hazard_arrays, py::arg("levels"), py::arg("rates"), py::arg("rate"));
  m.def("spectrum", &spectrum_arrays, py::arg("table"), py::arg("inputs"), py::arg("count"), py::arg("threads"));
  m.def("map_flatfile_columns", &map_flatfile_columns, py::arg("names"), py::arg("ngaw2"), py::arg("entries"));
  // Texts of a flatfile as its inputs (32-bit reals, vesk::parse_decimal),
  // its recorded values and its rake angles (64-bit): (values, None) or
  // (values, (index, the refusal in words)).
  m.def("read_decimals", [](const std::vector<std::string>& texts) {
    return read_texts<float>(texts, [](const std::string& t) { return vesk::parse_decimal(t); });
  });
  m.def("read_recorded_values", [](const std::vector<std::string>& texts) {
    return read_texts<double>(texts, [](const std::string& t) { return vesk::read_recorded_value(t); });
  });
  m.def("read_decimals_double", [](const std::vector<std::string>& texts) {
    return read_texts<double>(texts, [](const std::string& t) { return vesk::parse_decimal_double(t); });
  });
  m.def("recorded_values", &recorded_values);
  // A header column as the inputs are matched: None for no input,
  // (argument, divisor), or (None, the refusal in words).
  m.def("read_input_column", [](const std::string& header) -> py::object {
    vesk::Expected<vesk::InputColumn, std::string> column = vesk::read_input_column(header);
    if (!column) return py::make_tuple(py::none(), column.error());
    if (column->input == nullptr) return py::none();
    return py::make_tuple(std::string(column->input->column), column->divisor);
  });
  m.def("missing_value", [] { return vesk::kMissingValue; });
  m.def("faulting_styles", &faulting_styles);
  m.def("measures_residuals", &measures_residuals, py::arg("measures"), py::arg("arbitrary_component"),
        py::arg("threads"));
  m.def("hardware_threads", [] { return std::max(1u, std::thread::hardware_concurrency()); });
}
