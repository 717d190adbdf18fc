// Synthetic recordings (support/synthetic_recordings.h) written as a
// flatfile, for the tool's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/synthetic_recordings.h"

// The recordings as a flatfile: every scenario input in the fewest digits
// of its 32-bit real, then a column for each measure, the observed value
// times its factor in every digit it has.
std::string synthetic_flatfile(const std::vector<SyntheticRecording>& recordings,
                               const std::vector<std::pair<std::string, double>>& measures);
