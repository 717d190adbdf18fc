// Running the built program in a folder of its own, as a user would.
#pragma once

#include <string>
#include <vector>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string standard_output;
  std::string standard_error;
};

struct RunOptions {
  std::string path_variable = "/nonexistent";  // PATH seen by the program
  int open_file_limit = -1;                   // RLIMIT_NOFILE, when not -1
  std::string program = VESK_PROGRAM;
  std::vector<std::string> environment{};     // further NAME=value entries
  bool unread_standard_output = false;        // a pipe whose reader has gone
  std::string standard_output_device{};       // when set, standard output goes there (/dev/full)
};

ProgramRun run_program(const std::string& folder, const RunOptions& options = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string shipped_file_path(const std::string& name);  // in data/
std::string shipped_file(const std::string& name);  // from data/
std::string fixture_file(const std::string& name);  // from tests/fixtures/
