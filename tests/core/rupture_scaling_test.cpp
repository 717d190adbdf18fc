// The scaling relation against values read off its regressions.
#include "vesk/rupture_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(RuptureScaling, WellsAndCoppersmithAllSlipTypes) {
  struct Case {
    double Mw, length, width;  // km: 10^(-2.44 + 0.59 M), 10^(-1.01 + 0.32 M)
  };
  // At M 5 the exponents are -2.44 + 2.95 = 0.51 and -1.01 + 1.6 = 0.59, so the length is 10^0.51
  // = 3.236 km and the width 10^0.59 = 3.890 km.
  for (const Case& c :
       {Case{5.0, 3.235936569296281, 3.8904514499428067}, Case{6.5, 24.831331052955704, 11.748975549395297},
        Case{7.5, 96.60508789898131, 24.547089156850298}}) {
    const auto size = vesk::wells_coppersmith_1994(c.Mw);
    // Fatal, since the lines below dereference the result.
    ASSERT_TRUE(size);
    // The tolerance is relative, so it is equally strict for 3 km and 97 km.
    EXPECT_NEAR(size->length, c.length, 1e-13 * c.length) << c.Mw;
    EXPECT_NEAR(size->width, c.width, 1e-13 * c.width) << c.Mw;
  }
  // Ten times the length for every 1/0.59 magnitude units.
  EXPECT_NEAR(vesk::wells_coppersmith_1994(6.0 + 1 / 0.59)->length / vesk::wells_coppersmith_1994(6.0)->length, 10.0,
              1e-12);
}

TEST(RuptureScaling, RefusesAMagnitudeThatIsNotANumber) {
  // Minus infinity matters too: 10^-infinity is 0, a finite size that a check of the result alone
  // would let through.
  for (double Mw : {kNaN, kInfinity, -kInfinity}) {
    const auto size = vesk::wells_coppersmith_1994(Mw);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message(), "Mw must be a finite number");
  }
}

}  // namespace
