// The failures that end a run. The low 8 bits of a code are the message
// number; the error number users see is one more. The high bits say which
// details the report carries.
#pragma once

#include <cstdint>

namespace vesk {

enum class FailureCode : std::uint16_t {
  open_refused = 0x4088,          // 137
  file_held = 0x409F,             // 160
  no_file_handles = 0x008D,       // 142
  end_of_file = 0x485D,           // 94
  read_failed = 0x487B,           // 124
  not_a_number = 0x5870,          // 113
  bad_separator = 0x586F,         // 112
  zero_repeat_count = 0x587D,     // 126
  write_failed = 0x487C,          // 125
  seek_failed = 0x4079,           // 122
  cut_failed = 0x005E,            // 95
  no_buffer_memory = 0x004F,      // 80
  close_failed = 0x407A,          // 123
  negative_square_root = 0x0015,  // 22
};

inline constexpr std::uint16_t kFileDetailsBit = 0x4000;
inline constexpr std::uint16_t kRecordDetailsBit = 0x0800;
inline constexpr std::uint16_t kValueFaultBit = 0x1000;

constexpr int message_number(FailureCode code) { return static_cast<std::uint16_t>(code) & 0xFF; }

constexpr int error_number(FailureCode code) { return message_number(code) + 1; }

constexpr bool has_bit(FailureCode code, std::uint16_t bit) { return (static_cast<std::uint16_t>(code) & bit) != 0; }

inline constexpr FailureCode kAllFailureCodes[] = {
    FailureCode::open_refused,    FailureCode::file_held,
    FailureCode::no_file_handles, FailureCode::end_of_file,
    FailureCode::read_failed,     FailureCode::not_a_number,
    FailureCode::bad_separator,   FailureCode::zero_repeat_count,
    FailureCode::write_failed,    FailureCode::seek_failed,
    FailureCode::cut_failed,      FailureCode::no_buffer_memory,
    FailureCode::close_failed,    FailureCode::negative_square_root,
};

}  // namespace vesk
