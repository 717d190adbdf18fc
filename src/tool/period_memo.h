// What a row's period decides (its name, whether it lies between the
// table's rows), kept for the last few periods met: a file of one period,
// or of a handful in any order, works each answer out once. Memory is
// fixed; a period beyond them takes the place of the oldest.
//
//   PeriodMemo<std::string> names;
//   const std::string& name = names(0.2f, intensity_measure_name);  // "SA(0.2)", worked out once
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vesk::tool {

template <class Answer>
class PeriodMemo {
 public:
  template <class WorkOut>
  const Answer& operator()(float T, WorkOut&& work_out) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(T);
    // Every kept period compared, without a branch a period: the periods
    // of consecutive rows follow no pattern a branch could learn.
    std::uint32_t found = 0;
    for (std::size_t i = 0; i < kKept; ++i) found |= static_cast<std::uint32_t>(bits_[i] == bits) << i;
    found &= (1u << kept_) - 1;
    if (found != 0) return answers_[static_cast<std::size_t>(std::countr_zero(found))];
    const std::size_t slot = kept_ < kKept ? kept_++ : oldest_++ % kKept;
    answers_[slot] = work_out(T);
    bits_[slot] = bits;
    return answers_[slot];
  }

 private:
  static constexpr std::size_t kKept = 16;
  std::array<std::uint32_t, kKept> bits_{};
  std::array<Answer, kKept> answers_{};
  std::size_t kept_ = 0, oldest_ = 0;
};

}  // namespace vesk::tool
