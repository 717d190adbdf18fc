// The model's constants: thresholds of its branches and the numbers in its
// formulas. They are 32-bit reals, as the model states them; arithmetic with
// them is 64-bit. Both kernels take them from here.
#pragma once

namespace vesk::model_constants {

inline constexpr float kMagnitudeHinge = 5.5f;
inline constexpr float kMagnitudeHinge2 = 6.5f;
inline constexpr float kHangingWallMagnitude = 6.0f;
inline constexpr float kShallowRupture = 1.0f;
inline constexpr float kDeepRupture = 20.0f;
inline constexpr float kHangingWallSlope = 0.05f;
inline constexpr float kSteepDip = 70.0f;
inline constexpr float kVerticalDip = 90.0f;
inline constexpr float kRockVs30 = 1100.0f;
inline constexpr float kShallowBasin = 1.0f;
inline constexpr float kDeepBasin = 3.0f;
inline constexpr float kBasinScale = 0.75f;
inline constexpr float kBasinDecay = 0.25f;
inline constexpr float kFloorPeriod = 0.25f;
inline constexpr float kCrossTermFactor = 2.0f;

}  // namespace vesk::model_constants
