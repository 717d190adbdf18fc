// The text of a failure report, assembled in full before it is written, in
// fixed storage: the failure path allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/failure_codes.h"
#include "io/units.h"

namespace vesk::failure {

inline constexpr std::size_t kReportAreaSize = 255;
inline constexpr std::size_t kReportLineLimit = 79;

// At most 255 characters; what is added beyond that is dropped.
class ReportArea {
 public:
  void add(std::string_view piece);
  std::string_view text() const { return {bytes_, size_}; }

 private:
  char bytes_[kReportAreaSize] = {};
  std::size_t size_ = 0;
};

// The message text, then the details of `file` that the code asks for
// (name and unit, "*" for the console; record and position), then "." and
// CR LF, broken into lines of fewer than 80 characters. For example
//   "End of file, FILE=VESK_COEFS.TXT, UNIT=10 RECORD=5 POSITION=0.\r\n"
ReportArea assemble_report(vesk::FailureCode code, const io::OpenFile* file, std::string_view message_text,
                           std::string_view position_label);

// The notices written in place of a report, without line end.
ReportArea cannot_open_notice(std::string_view message_file_name, vesk::FailureCode code);
ReportArea incompatible_notice(std::string_view message_file_name, vesk::FailureCode code);
ReportArea missing_text_notice(vesk::FailureCode code);

}  // namespace vesk::failure
