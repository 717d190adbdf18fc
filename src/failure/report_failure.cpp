#include "failure/report_failure.h"

#include "failure/message_file.h"
#include "failure/report_text.h"
#include "io/console.h"

namespace vesk::failure {

namespace {

ReportArea failure_report(FailureCode code, const io::OpenFile* file) {
  MessageFileLookup lookup = look_up_message_file(io::environment_value("PATH"));
  if (!lookup.found) return cannot_open_notice(kMessageFileName, code);
  vesk::MessageTexts texts = vesk::find_message_texts(lookup.contents, vesk::error_number(code));
  if (!texts.usable) return incompatible_notice(kMessageFileName, code);
  if (!texts.text) return missing_text_notice(code);
  return assemble_report(code, file, *texts.text, texts.position_label);
}

}  // namespace

// Nothing here allocates: this is also where a run without memory ends.
void report_failure(FailureCode code, const io::OpenFile* file) {
  // Closing forgets a file's descriptor and buffer; its unit, name and
  // place stay for the report.
  io::close_every_unit();
  io::close_console();
  io::write_standard_output(failure_report(code, file).text());
  io::end_process(4);
}

void end_on_failure(const io::Outcome& outcome, const io::OpenFile& file) {
  if (!outcome) return;
  report_failure(*outcome, *outcome == FailureCode::no_buffer_memory ? nullptr : &file);
}

}  // namespace vesk::failure
