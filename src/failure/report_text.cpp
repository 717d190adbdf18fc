#include "failure/report_text.h"

#include <charconv>
#include <cstring>
#include <initializer_list>

namespace vesk::failure {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A number in decimal, without sign or leading zeros.
class Decimal {
 public:
  explicit Decimal(std::uint32_t value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view text() const { return {digits_, size_}; }

 private:
  char digits_[10];
  std::size_t size_;
};

// Lines are broken as the text grows: whenever the current line reaches 79
// characters, it is broken before the last blank among its first 80
// characters (the blank opens the next line), or else after its 79th. Only
// a line's first 80 characters decide its break, so the current line is
// held to 80 characters and a piece is taken in as room frees up.
class ReportLines {
 public:
  void add(std::string_view piece) {
    for (;;) {
      std::size_t take = piece.size() < kWindow - size_ ? piece.size() : kWindow - size_;
      std::memcpy(line_ + size_, piece.data(), take);
      size_ += take;
      piece.remove_prefix(take);
      if (size_ < kReportLineLimit) return;  // the piece is used up
      if (size_ < kWindow && !piece.empty()) continue;
      std::size_t cut = kReportLineLimit;
      for (std::size_t i = size_; i-- > 1;) {
        if (line_[i] == ' ') {
          cut = i;
          break;
        }
      }
      area_.add(std::string_view(line_, cut));
      area_.add(kLineEnd);
      std::memmove(line_, line_ + cut, size_ - cut);
      size_ -= cut;
      if (piece.empty() && size_ < kReportLineLimit) return;
    }
  }

  ReportArea finish() {
    area_.add(std::string_view(line_, size_));
    area_.add(kLineEnd);
    return area_;
  }

 private:
  static constexpr std::size_t kWindow = kReportLineLimit + 1;
  ReportArea area_;
  char line_[kWindow] = {};
  std::size_t size_ = 0;
};

ReportArea notice(std::string_view lead, std::string_view message_file_name, FailureCode code) {
  ReportArea text;
  Decimal number(static_cast<std::uint32_t>(error_number(code)));
  for (std::string_view piece :
       {lead, std::string_view("\""), message_file_name, std::string_view("\", error # "), number.text()}) {
    text.add(piece);
  }
  return text;
}

}  // namespace

void ReportArea::add(std::string_view piece) {
  std::size_t take = piece.size() < kReportAreaSize - size_ ? piece.size() : kReportAreaSize - size_;
  std::memcpy(bytes_ + size_, piece.data(), take);
  size_ += take;
}

ReportArea assemble_report(FailureCode code, const io::OpenFile* site, std::string_view message_text,
                           std::string_view position_label) {
  ReportLines report;
  report.add(message_text);
  if (site != nullptr && has_bit(code, kFileDetailsBit)) {
    Decimal unit(site->unit);
    std::string_view unit_text = site->unit == io::kConsoleUnit ? std::string_view("*") : unit.text();
    for (std::string_view piece : {std::string_view(","), std::string_view(" FILE="), std::string_view(site->name),
                                   std::string_view(", UNIT="), unit_text}) {
      report.add(piece);
    }
    if (has_bit(code, kRecordDetailsBit)) {
      Decimal record(site->place.record);
      Decimal position(site->place.position);
      for (std::string_view piece : {std::string_view(" RECORD="), record.text(), position_label, position.text()}) {
        report.add(piece);
      }
    }
  }
  report.add(".");
  return report.finish();
}

ReportArea cannot_open_notice(std::string_view message_file_name, FailureCode code) {
  return notice("Cannot open error file ", message_file_name, code);
}

ReportArea incompatible_notice(std::string_view message_file_name, FailureCode code) {
  return notice("Incompatible error file ", message_file_name, code);
}

ReportArea missing_text_notice(FailureCode code) {
  ReportArea text;
  text.add("Missing error text, error # ");
  text.add(Decimal(static_cast<std::uint32_t>(error_number(code))).text());
  return text;
}

}  // namespace vesk::failure
