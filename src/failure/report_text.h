// The text of a failure report, assembled in full before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure/failure_codes.h"

inline constexpr std::size_t kReportAreaSize = 255;
inline constexpr std::size_t kReportLineLimit = 79;

// What the report says of the file concerned.
struct FailureSite {
  std::uint16_t unit = 0;
  std::string name;
  std::uint32_t record = 0;
  std::uint32_t position = 0;
};

// The message text, then the file and record details the code asks for,
// then "." and CR LF, broken into lines of fewer than 80 characters.
std::string assemble_report(FailureCode code, const FailureSite* site, std::string_view message_text,
                            std::string_view position_label);

// The notices written in place of a report, without line end.
std::string cannot_open_notice(std::string_view message_file_name, FailureCode code);
std::string incompatible_notice(std::string_view message_file_name, FailureCode code);
std::string missing_text_notice(FailureCode code);
