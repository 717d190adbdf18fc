#include "failure/report_failure.h"

#include "failure/message_file.h"
#include "failure/open_files.h"
#include "failure/report_text.h"
#include "platform/console.h"

namespace {

std::string failure_report(FailureCode code, const FailureSite* site) {
  MessageFileLookup lookup = look_up_message_file(platform::environment_value("PATH"));
  if (!lookup.found) return cannot_open_notice(kMessageFileName, code);
  std::optional<MessageCatalog> catalog = parse_message_file(lookup.contents);
  if (!catalog) return incompatible_notice(kMessageFileName, code);
  std::optional<std::string_view> text = catalog->text(code);
  if (!text) return missing_text_notice(code);
  return assemble_report(code, site, *text, catalog->position_label);
}

}  // namespace

void report_failure(FailureCode code, const OpenFile* file) {
  // The details are taken before the files close.
  FailureSite site;
  if (file != nullptr) site = {file->unit, file->name, file->record, file->position};

  close_every_unit();
  close_console();
  platform::write_standard_output(failure_report(code, file != nullptr ? &site : nullptr));
  platform::end_process(4);
}
