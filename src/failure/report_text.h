// The text of a failure report, assembled in full before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure_codes.h"
#include "io/units.h"

inline constexpr std::size_t kReportAreaSize = 255;
inline constexpr std::size_t kReportLineLimit = 79;

// The message text, then the details of `file` that the code asks for
// (name and unit; record and position), then "." and CR LF, broken into
// lines of fewer than 80 characters.
std::string assemble_report(vesk::FailureCode code, const io::OpenFile* file, std::string_view message_text,
                            std::string_view position_label);

// The notices written in place of a report, without line end.
std::string cannot_open_notice(std::string_view message_file_name, vesk::FailureCode code);
std::string incompatible_notice(std::string_view message_file_name, vesk::FailureCode code);
std::string missing_text_notice(vesk::FailureCode code);
