/*
 * Runs the program as a child process in a given folder and collects its exit status and output.
 * run_program records the folder's files, lets run_once fork and execute the program, and looks at
 * the result for a refused file. On such a refusal it restores the folder and runs again, so a
 * repeated run starts from the same bytes as the first. The remaining functions make and remove
 * temporary folders and read or write whole files.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/internal.h"
#include "support/child_process.h"

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  // With an error_code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

ProgramRun run_once(const std::string& folder, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    // With the read end closed here, and the parent holding no copy of it, the program's writes
    // meet a broken pipe.
    int unread[2];
    if (options.unread_standard_output && ::pipe(unread) == 0) {
      ::close(unread[0]);
      ::dup2(unread[1], STDOUT_FILENO);
    }
    if (!options.standard_output_device.empty()) {
      int device = ::open(options.standard_output_device.c_str(), O_WRONLY);
      if (device >= 0) ::dup2(device, STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    int null_input = ::open("/dev/null", O_RDONLY);
    ::dup2(null_input, STDIN_FILENO);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // The program gets standard input, output and error, and nothing else
    // of the test's: a lowered handle limit must mean the same everywhere.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::alarm(120);  // a program that waits for something fails its test instead of hanging it
    // Set only after the setup above has opened its own descriptors. A limit of 4 leaves the
    // program one descriptor, number 3, beyond the standard three.
    if (options.open_file_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.open_file_limit), static_cast<rlim_t>(options.open_file_limit)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The child inherits no variables: it sees these entries and PATH. The list must be complete
    // before pointers are taken, since growing the vector could move the strings.
    std::vector<std::string> entries = options.environment;
    entries.push_back("PATH=" + options.path_variable);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(options.program.c_str()), nullptr};
    ::execve(options.program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has closed its write ends by now; if it kept one open, reading that pipe would
  // never reach end of file.
  return finish_child(child, out_pipe[0], err_pipe[0], -1, "");
}

// The regular files at the top of a folder, by name, with their bytes.
std::map<std::string, std::string> files_in(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // is_regular_file follows links, so symbolic links have to be excluded separately.
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// Back to `files`: what a run wrote is rewritten, what it made is removed.
void put_back(const std::string& folder, const std::map<std::string, std::string>& files) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && !files.contains(entry.path().filename().string())) {
      std::filesystem::remove(entry.path());
    }
  }
  // Writes every recorded file, which also brings back one that the run deleted.
  for (const auto& [name, bytes] : files) write_file(folder + "/" + name, bytes);
}

constexpr int kAttempts = 3;

}  // namespace

bool refused_a_held_file(const ProgramRun& run) {
  const int number = vesk::error_number(vesk::FailureCode::file_held);
  const std::string_view text = vesk::builtin_message(number);
  // The report holds either the built-in text or, failing that, just the number at its very end,
  // so both forms are tried.
  const std::string& output = run.standard_output;
  return run.exit_status == 4 &&
         (output.find(text) != std::string::npos || output.ends_with("error # " + std::to_string(number)));
}

ProgramRun run_program(const std::string& folder, const RunOptions& options) {
  const std::map<std::string, std::string> before = files_in(folder);
  ProgramRun run = run_once(folder, options);
  // `attempt` counts the run above as the first. If the third run is refused too, its result is
  // returned as it is.
  for (int attempt = 2; attempt <= kAttempts && !options.lock_held_by_test && refused_a_held_file(run); ++attempt) {
    std::cerr << folder << ": the program was refused a file as held by another program, which no test holds;"
              << " run " << attempt << " of " << kAttempts << " on the folder as it was\n";
    put_back(folder, before);
    run = run_once(folder, options);
  }
  return run;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string shipped_file_path(const std::string& name) { return std::string(VESK_DATA_DIR) + "/" + name; }
std::string shipped_file(const std::string& name) { return read_file(shipped_file_path(name)); }

std::string fixture_file(const std::string& name) { return read_file(std::string(VESK_FIXTURE_DIR) + "/" + name); }
