// Comparing a computed value with a number as printed to a given number of
// digits: the value must round to exactly those digits.
#pragma once

#include <cmath>
#include <string>

#include <gtest/gtest.h>

inline ::testing::AssertionResult rounds_to(double value, const std::string& printed) {
  std::size_t point = printed.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
  double expected = std::stod(printed);
  double half_unit = 0.5 * std::pow(10.0, -decimals);
  if (std::fabs(value - expected) <= half_unit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value << " does not print as " << printed;
}
