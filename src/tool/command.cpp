#include "tool/command.h"

#include <cstdio>

#include "tool/output.h"

namespace vesk::tool {

void report_error(std::string_view command, std::string_view message) {
  std::string line = "vesk ";
  line += command;
  line += ": ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// One run of the tool is one command: its --quiet holds for the whole run.
bool quiet_run = false;

void report_aside(std::string_view command, std::string_view kind, std::string_view message) {
  if (quiet_run) return;
  std::string text(kind);
  text += message;
  report_error(command, text);
}

}  // namespace

void report_warning(std::string_view command, std::string_view message) { report_aside(command, "warning: ", message); }

void report_note(std::string_view command, std::string_view message) { report_aside(command, "note: ", message); }

void set_quiet(bool quiet) { quiet_run = quiet; }

int write_or_report(std::string_view command, std::string_view bytes, const std::string& path) {
  std::optional<std::string> problem = write_output(path, bytes);
  if (!problem) return kSuccess;
  report_error(command, *problem);
  return kDataFault;
}

int write_or_report(std::string_view command, std::span<const WholeFile> files) {
  std::optional<std::string> problem = write_files_whole(files);
  if (!problem) return kSuccess;
  report_error(command, *problem);
  return kDataFault;
}

std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t line_start = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find_first_of(" \n");
    const std::string_view word = text.substr(0, blank);
    if (out.size() > line_start && out.size() - line_start + 1 + word.size() > width) {
      out += '\n';
      line_start = out.size();
    } else if (out.size() > line_start) {
      out += ' ';
    }
    out += word;
    if (blank == std::string_view::npos) break;
    if (text[blank] == '\n') {
      out += '\n';
      line_start = out.size();
    }
    text.remove_prefix(blank + 1);
  }
  return out;
}

}  // namespace vesk::tool
