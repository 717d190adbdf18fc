#include "failure/report_text.h"

#include <initializer_list>

using vesk::FailureCode;
using vesk::has_bit;
using vesk::kFileDetailsBit;
using vesk::kRecordDetailsBit;
using vesk::error_number;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Lines are broken as the text grows: whenever the current line reaches 79
// characters, it is broken before the last blank among its first 80
// characters (the blank opens the next line), or else after its 79th.
class ReportLines {
 public:
  void add(std::string_view piece) {
    line_ += piece;
    while (line_.size() >= kReportLineLimit) {
      std::size_t window = line_.size() < kReportLineLimit + 1 ? line_.size() : kReportLineLimit + 1;
      std::size_t blank = std::string_view(line_).substr(0, window).rfind(' ');
      std::size_t cut = (blank == std::string_view::npos || blank == 0) ? kReportLineLimit : blank;
      text_.append(line_, 0, cut);
      text_ += kLineEnd;
      line_.erase(0, cut);
    }
  }

  std::string finish() {
    text_ += line_;
    text_ += kLineEnd;
    if (text_.size() > kReportAreaSize) text_.resize(kReportAreaSize);
    return std::move(text_);
  }

 private:
  std::string text_;
  std::string line_;
};

std::string notice(std::string_view lead, std::string_view message_file_name, FailureCode code) {
  std::string text(lead);
  text += '"';
  text += message_file_name;
  text += "\", error # ";
  text += std::to_string(error_number(code));
  return text;
}

}  // namespace

std::string assemble_report(FailureCode code, const io::OpenFile* site, std::string_view message_text,
                            std::string_view position_label) {
  ReportLines report;
  report.add(message_text);
  if (site != nullptr && has_bit(code, kFileDetailsBit)) {
    std::string unit = std::to_string(site->unit);
    for (std::string_view piece : {std::string_view(","), std::string_view(" FILE="),
                                   std::string_view(site->name), std::string_view(", UNIT="),
                                   std::string_view(unit)}) {
      report.add(piece);
    }
    if (has_bit(code, kRecordDetailsBit)) {
      std::string record = std::to_string(site->place.record);
      std::string position = std::to_string(site->place.position);
      for (std::string_view piece : {std::string_view(" RECORD="), std::string_view(record), position_label,
                                     std::string_view(position)}) {
        report.add(piece);
      }
    }
  }
  report.add(".");
  return report.finish();
}

std::string cannot_open_notice(std::string_view message_file_name, FailureCode code) {
  return notice("Cannot open error file ", message_file_name, code);
}

std::string incompatible_notice(std::string_view message_file_name, FailureCode code) {
  return notice("Incompatible error file ", message_file_name, code);
}

std::string missing_text_notice(FailureCode code) {
  return "Missing error text, error # " + std::to_string(error_number(code));
}
