// What the subcommands write: tables of named columns as CSV (a header row,
// then one row per record) or JSON (one array of objects, or one object per
// line for streams), numbers with shortest round-trip digits, and files
// written whole or not at all.
//
//   TableWriter table(OutputFormat::csv, {"period", "y"});
//   std::string out;
//   table.begin(out);                                   // "period,y\n"
//   table.row(out, {Cell::real(0.2f), Cell::real(0.5f)}); // "0.2,0.5\n"
//   table.end(out);
//   write_standard_output(out);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::tool {

enum class OutputFormat { csv, json, json_lines };

struct Cell {
  enum class Kind { real, integer, text, real64, flag } kind = Kind::text;
  float real_value = 0;
  std::int64_t integer_value = 0;
  std::string_view text_value;
  double real64_value = 0;  // rates and probabilities, which need all 64 bits

  static Cell real(float value) { return {Kind::real, value, 0, {}}; }
  static Cell integer(std::int64_t value) { return {Kind::integer, 0, value, {}}; }
  static Cell text(std::string_view value) { return {Kind::text, 0, 0, value}; }
  static Cell real64(double value) { return {Kind::real64, 0, 0, {}, value}; }
  // 0 or 1 in CSV, false or true in JSON.
  static Cell flag(bool value) { return {Kind::flag, 0, value ? 1 : 0, {}, 0}; }
};

// A JSON number cannot be NaN or infinite: such values are written as null
// in JSON and as "nan", "inf", "-inf" in CSV.
class TableWriter {
 public:
  TableWriter(OutputFormat format, std::vector<std::string> columns);

  void begin(std::string& out) const;
  void row(std::string& out, std::span<const Cell> cells);
  void row(std::string& out, std::initializer_list<Cell> cells) {
    row(out, std::span<const Cell>(cells.begin(), cells.size()));
  }
  void end(std::string& out) const;

 private:
  OutputFormat format_;
  std::vector<std::string> columns_;    // as given
  std::vector<std::string> json_keys_;  // quoted and escaped, with the colon
  bool first_row_ = true;
};

// CSV text for one field: quoted (quotes doubled) when it holds a comma, a
// quote or a line end.
void append_csv_text(std::string& out, std::string_view text);

// A JSON string, escaped by the JSON library; bytes that are not UTF-8 are
// replaced.
void append_json_text(std::string& out, std::string_view text);

void append_csv_real(std::string& out, float value);
void append_json_real(std::string& out, float value);
void append_csv_real(std::string& out, double value);
void append_json_real(std::string& out, double value);

// Writes all of `bytes` to standard output; false when the write failed.
bool write_standard_output(std::string_view bytes);
bool write_all(int descriptor, std::string_view bytes);

// A file to be written whole: its name and every byte of it.
struct WholeFile {
  std::string path;
  std::string_view bytes;
};

// The one way the tool writes a file. Each file's bytes go to a new
// temporary file in the file's own folder (created only where no file is,
// never through a link); every write, the flush to disk and the close are
// checked, and only then are the temporary files renamed onto their names.
// A failure leaves every old file as it was and no temporary file behind,
// and names the file and the cause: "cannot write p/f.csv: Is a directory".
// The files are one unit: when one cannot be written, none replaces its
// old file. A name that is a link is replaced itself, not the file it
// leads to; a name that is a device or a pipe is refused. A stop signal
// (tool/stop_signals.h) before the renames removes the temporary files and
// throws Stopped, every old file left as it was.
//
//   write_files_whole({{"f.png", png}, {"f.csv", csv}});   // both, or neither
std::optional<std::string> write_files_whole(std::span<const WholeFile> files);
std::optional<std::string> write_file_whole(const std::string& path, std::string_view bytes);

// One file written whole as write_files_whole writes it, its bytes given
// in pieces, for an output too long to hold: the temporary file is made by
// open(), filled by append() (in writes of kBufferBytes) and takes the name
// at commit(). Destroyed before commit() has placed it, it removes the
// temporary file and leaves the old file as it was. Errors name the file
// and the cause, as write_files_whole's do; after one, only destruction.
//
//   WholeFileStream records("records.csv");
//   if (auto problem = records.open()) return report(*problem);
//   for (...) if (auto problem = records.append(row)) return report(*problem);
//   if (auto problem = records.commit()) return report(*problem);
class WholeFileStream {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  explicit WholeFileStream(std::string path);
  WholeFileStream(const WholeFileStream&) = delete;
  WholeFileStream& operator=(const WholeFileStream&) = delete;
  ~WholeFileStream();

  std::optional<std::string> open();
  std::optional<std::string> append(std::string_view bytes);
  std::optional<std::string> commit();

 private:
  struct Pending;
  std::optional<std::string> flush_buffer();

  std::unique_ptr<Pending> pending_;
  std::string buffer_;
  int descriptor_ = -1;
};

// write_file_whole, or standard output for "-": the error names the file,
// or "the output", with the cause.
std::optional<std::string> write_output(const std::string& path, std::string_view bytes);

}  // namespace vesk::tool
