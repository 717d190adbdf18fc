/*
 * Gives a subcommand its frame: run_guarded calls the body, turns what it throws into one line on
 * standard error and yields the exit status. Messages meet in report_error, which escapes control
 * bytes through printable; warnings and notes pass through report_aside first, which drops them
 * once set_quiet has set the shared flag. The remaining helpers check option values, write results
 * and wrap help text.
 */
#include "tool/command.h"

#include <charconv>
#include <cstdio>
#include <new>

#include "tool/output.h"
#include "tool/stop_signals.h"

namespace vesk::tool {

int report_exception(std::string_view command, std::exception_ptr error) {
  // The outer try is needed because building a line allocates and may itself throw. Its fallback
  // prints a literal, which needs no memory, and gives kDataFault even for a stop.
  try {
    try {
      std::rethrow_exception(std::move(error));
    } catch (const Stopped& stop) {
      report_error(command, stop.what());
      // A stop brings its own status; the other handlers fall through to kDataFault.
      return stop.exit_status();
    } catch (const std::bad_alloc&) {
      report_error(command, "out of memory");
    } catch (const std::exception& e) {
      report_error(command, e.what());
    } catch (...) {
      report_error(command, "stopped by an unknown failure");
    }
  } catch (...) {
    // Not even the line could be made.
    std::fputs("vesk: out of memory\n", stderr);
  }
  return kDataFault;
}

int run_guarded(std::string_view command, const std::function<int()>& run) {
  StopSignals signals;
  try {
    const int status = run();
    // A stop signal that did not make run throw still counts: this throws inside the try, so the
    // status just obtained is dropped and the stop is reported.
    throw_if_stopped();
    return status;
  } catch (const CLI::Error&) {
    // CLI::Error derives from std::exception, so without this handler a usage error would be
    // reported as a data fault.
    throw;
  } catch (...) {
    return report_exception(command, std::current_exception());
  }
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the test below; as
    // unsigned they pass, so UTF-8 text stays readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    switch (byte) {
      case 0: out += "\\0"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        // High half first: 0x1b gives digit 1, then digit 11, which is b.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
      }
    }
  }
  return out;
}

void report_error(std::string_view command, std::string_view message) {
  std::string line = "vesk";
  if (!command.empty()) line += ' ';
  line += command;
  line += ": ";
  // Escaped before the closing line feed is added, so that one is the only line end the message
  // can bring about.
  line += printable(message);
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

// The flag is a plain bool without synchronisation, so set it before starting threads that may
// report.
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

CLI::Validator whole_number_from(std::size_t least, std::size_t most) {
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        std::size_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // "12x" and "-1" stop short of the end and are no numbers. A run of digits too large for
        // size_t is read to its end, so it gets the range message instead.
        if (text.empty() || stop != end || (error != std::errc{} && error != std::errc::result_out_of_range)) {
          return "\"" + printable(text) + "\" is not a whole number";
        }
        if (error == std::errc::result_out_of_range || value < least || value > most) {
          return text + " lies outside " + std::to_string(least) + " to " + std::to_string(most);
        }
        return {};
      },
      "");
}

void add_threads_option(CLI::App& command, unsigned& threads) {
  command.add_option("--threads", threads, "Worker threads, 1 to 1024 (default: the number of cores)")
      ->type_name("N")
      ->check(whole_number_from(1, 1024));
}

std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t line_start = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find_first_of(" \n");
    const std::string_view word = text.substr(0, blank);
    // The 1 is the blank before the word. With width 5, "ab cd ef" gives 2 + 1 + 2 = 5, which
    // fits, then 5 + 1 + 2 = 8, which starts a new line. A word longer than the width stays whole
    // on its own line.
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
