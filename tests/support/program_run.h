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
  int open_file_limit = -1;                    // RLIMIT_NOFILE, when not -1
  std::string program = VESK_PROGRAM;
  std::vector<std::string> environment{};  // further NAME=value entries
  bool unread_standard_output = false;     // a pipe whose reader has gone
  std::string standard_output_device{};    // when set, standard output goes there (/dev/full)
  bool lock_held_by_test = false;          // the test itself holds a file the program opens
};

// Runs the program in `folder` and waits for it.
//
// The program closes VESK_COEFS.TXT after each evaluation and opens it
// again, with its lock, for the next. Another process on the machine that
// looks at the program's open files at that moment (lsof, a listing of
// /proc/<pid>/fd) holds the closed file for a moment longer, lock and all,
// and the program refuses its next open as a file in use by another
// program. Unless the test says that it holds such a lock itself, a run
// that ends so is made again on the folder as it was before it (its files'
// bytes put back, the files the run made removed), up to three runs in all.
// A run whose standard output goes elsewhere than to the test shows no
// report to know it by.
ProgramRun run_program(const std::string& folder, const RunOptions& options = {});

// Whether the run ended with the report of a file held by another program,
// with or without the message file beside it: for example true for exit
// status 4 and "Cannot open error file \"VESK_TABLES.MSG\", error # 160".
bool refused_a_held_file(const ProgramRun& run);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string shipped_file_path(const std::string& name);  // in data/
std::string shipped_file(const std::string& name);       // from data/
std::string fixture_file(const std::string& name);       // from tests/fixtures/
