/*
 * Forks a child that takes three pipes as its standard streams, enters the folder and executes the
 * program with only the given environment and a PATH. Setup failures in the child exit with 127.
 * The parent closes the child's pipe ends and leaves the rest to finish_child.
 */
#include "support/tool_run.h"

#include <grp.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"

ProgramRun run_tool(const std::string& program, const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& standard_input, const ToolRunOptions& options) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // Drops the inherited pipe ends too; a kept write end of the input pipe would stop the program
    // from seeing end of input.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    constexpr uid_t kNobody = 65534;
    // Groups go before the user, since setuid gives up the right to change them.
    if (options.without_privileges && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(127);
    }
    ::alarm(300);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Points into the strings of words, which must stay unchanged until execve.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = options.environment;
    entries.push_back("PATH=/nonexistent");
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  return finish_child(child, out_pipe[0], err_pipe[0], in_pipe[1], standard_input);
}
