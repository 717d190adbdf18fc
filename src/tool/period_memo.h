// What a row's period decides (its name, whether it lies between the
// table's rows), kept for the periods met: a file of one period, or of a
// few dozen in any order, works each answer out once. Memory is fixed: the
// kept answers are let go when half the places are taken.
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
    std::size_t i = first_place(bits);
    for (; used_[i]; i = (i + 1) % kPlaces) {
      if (bits_[i] == bits) return answers_[i];
    }
    if (kept_ == kPlaces / 2) {
      used_ = {};
      kept_ = 0;
      i = first_place(bits);
    }
    answers_[i] = work_out(T);
    bits_[i] = bits;
    used_[i] = true;
    ++kept_;
    return answers_[i];
  }

 private:
  static constexpr std::size_t kPlaces = 64;
  // Fibonacci hashing: the top bits of the product spread periods whose
  // bits differ in few places.
  static std::size_t first_place(std::uint32_t bits) { return (bits * 0x9E3779B1u) >> 26; }

  std::array<std::uint32_t, kPlaces> bits_{};
  std::array<bool, kPlaces> used_{};
  std::array<Answer, kPlaces> answers_{};
  std::size_t kept_ = 0;
};

}  // namespace vesk::tool
