/*
 * Gives the subcommands their shared options, the loading of the coefficient table and the wording
 * of errors. Both forms of load_coefficients, from a path or from bytes already read, end in one
 * helper that reports an error or warns about row 22, so callers only test for an empty result.
 * The period messages are built from the loaded table, so they list the periods it really has.
 */
#include "tool/coefficient_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/command.h"
#include "tool/number_text.h"

namespace vesk::tool {

// stream matters only for json, where it selects one object per line; csv is the same either way.
OutputFormat CommonOptions::output_format(bool stream) const {
  if (format == "json") return stream ? OutputFormat::json_lines : OutputFormat::json;
  return OutputFormat::csv;
}

// capture_default_str records the string's value at this moment for the help, so coefficient_file
// must hold its default before the call.
void add_coefficients_option(CLI::App& command, std::string& coefficient_file) {
  command.add_option("--coefs", coefficient_file, "The coefficient file")->type_name("FILE")->capture_default_str();
}

void add_output_options(CLI::App& command, std::string& format) {
  command.add_option("--format", format, "Output format: csv (with a header row) or json")
      ->check(CLI::IsMember({"csv", "json"}))
      ->capture_default_str();
  add_quiet_option(command);
}

// The flag fills no option field: parsing it calls set_quiet directly, and the count passed to the
// callback is ignored.
void add_quiet_option(CLI::App& command) {
  command.add_flag_function(
      "--quiet", [](std::int64_t) { set_quiet(true); }, "No notes or warnings on standard error, only errors");
}

void add_common_options(CLI::App& command, CommonOptions& options) {
  add_coefficients_option(command, options.coefficient_file);
  add_output_options(command, options.format);
}

namespace {

// The library's error for a file it cannot open is the table program's,
// which is worded for that program's own open: the tool says why, and where
// a coefficient file can be found.
constexpr int kCannotOpen = 137;

// Opens the file a second time just to learn the cause from errno, which is saved before close can
// overwrite it. If this attempt succeeds, no cause is known and a general wording is used.
std::string cannot_open_message(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int cause = errno;
  if (descriptor >= 0) ::close(descriptor);
  std::string text = "cannot read the coefficient file " + path + ": ";
  text += descriptor >= 0 ? "it cannot be opened" : std::strerror(cause);
  return text + "; give one with --coefs FILE (the demonstration file is installed as " +
         VESK_INSTALLED_COEFFICIENT_FILE + ")";
}

// Error 137 is tested first because it gets its own wording; every other error is described with a
// pointer to vesk check. A row 22 with a nonzero period only warns, and the table is still
// returned.
std::optional<CoefficientTable> accepted(std::string_view command, const std::string& path,
                                         Expected<CoefficientTable, CoefficientFileError> table) {
  if (!table && table.error().error_number == kCannotOpen) {
    report_error(command, cannot_open_message(path));
    return std::nullopt;
  }
  if (!table) {
    report_error(command, describe(table.error()) + " (vesk check " + path + " explains more)");
    return std::nullopt;
  }
  if (table->rock_row_period() != 0.0f) {
    report_warning(command, path + ": row 22, which the model takes as the PGA row, has period " +
                                real_text(table->rock_row_period()) + ", not 0 (vesk check " + path +
                                " explains more)");
  }
  return std::move(*table);
}

}  // namespace

std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path) {
  return accepted(command, path, read_coefficient_file(path));
}

std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path,
                                                  std::string_view bytes) {
  Expected<CoefficientTable, CoefficientFileError> table = read_coefficients(bytes);
  if (table) return accepted(command, path, std::move(table));
  // read_coefficients sees only bytes, so the path is put into the error before it is handed on to
  // be reported.
  CoefficientFileError error = table.error();
  error.file = path;
  return accepted(command, path, unexpected(std::move(error)));
}

// An empty result means success. The data is appended, so bytes must be empty on entry to end up
// as just this file, and after a failure it may hold a part of it.
std::optional<std::string> read_file_whole(const std::string& path, std::string& bytes) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "cannot open " + path + ": " + std::strerror(errno);
  // Closes the descriptor on every return below. A returned message is built before this
  // destructor runs, so close cannot change errno ahead of strerror.
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  struct stat status {};
  // Opening a folder for reading can succeed, so it is recognised here to give a clear message
  // instead of a read error.
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) return "cannot open " + path + ": it is a folder";
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // A read interrupted by a signal before it got any data is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "cannot read " + path + ": " + std::strerror(errno);
    if (got == 0) return std::nullopt;
    // Held whole, up to the bound of every reader.
    if (bytes.size() + static_cast<std::size_t>(got) > kCoefficientByteLimit) {
      return path + " is larger than " + std::to_string(kCoefficientByteLimit / (1024 * 1024)) +
             " MiB: it is not a coefficient file";
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string table_periods_text(const CoefficientTable& table) {
  std::string text;
  std::vector<float> seen;
  for (float T : table.periods()) {
    // Periods are compared as exact floats, and a repeat is skipped: 0.1, 0.2, 0.1 lists 0.1 and
    // 0.2.
    if (std::find(seen.begin(), seen.end(), T) != seen.end()) continue;
    seen.push_back(T);
    if (!text.empty()) text += ", ";
    text += period_text(T);
  }
  return text;
}

std::string missing_period_message(const CoefficientTable& table, float T) {
  return "the coefficient table has no row for period " + real_text(T) + "; its periods are " +
         table_periods_text(table);
}

// T is passed beside the error because the two period cases name it together with the table's own
// periods. Other kinds need neither and use the error's message.
std::string evaluation_error_message(const CoefficientTable& table, float T, const EvaluationError& error) {
  switch (error.kind) {
    case EvaluationError::Kind::period_not_in_table: return missing_period_message(table, T);
    case EvaluationError::Kind::period_outside_table: {
      const std::optional<PeriodRange> range = spectral_period_range(table);
      return "period " + real_text(T) + " lies outside the table's spectral periods, " + real_text(range->shortest) +
             " to " + real_text(range->longest) + " s: a period between two of them is interpolated, none beyond them";
    }
    default: return std::string(error.message());
  }
}

}  // namespace vesk::tool
