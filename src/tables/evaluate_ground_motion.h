// One evaluation of the model: reads VESK_COEFS.TXT afresh, selects the row
// of period T and stores Y, Sigma, Tau, SigArb and SigT. When no row carries
// T, the console gets the unsupported-period notice and the outputs keep
// what they held. Every failure ends the run through report_failure.
#pragma once

namespace vesk::tables {

inline constexpr const char* kCoefficientFileName = "VESK_COEFS.TXT";

void evaluate_ground_motion(const float& Mw, const float& Rrup, const float& Rjb, const float& Frv, const float& Fnm,
                            const float& Ztor, const float& Dip, const float& Vs30, const float& Z25, const float& T,
                            float& Y, float& Sigma, float& Tau, float& SigArb, float& SigT);

}  // namespace vesk::tables
