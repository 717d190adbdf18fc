// Real failures of the host, met by the built program in folders of its
// own. Tests run as root in CI, so every fault here is one that holds for
// root too (no permission bits).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/internal.h"
#include "support/program_run.h"

namespace {

const std::string kMessages = shipped_file("VESK_TABLES.MSG");

std::string without_line(const std::string& text, const std::string& prefix) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) != 0) out += line;
    start = end;
  }
  return out;
}

void give_messages(const TempFolder& folder) { write_file(folder.file("VESK_TABLES.MSG"), kMessages); }

TEST(FailurePath, MissingCoefficientFileWithMessages) {
  TempFolder folder;
  give_messages(folder);
  ProgramRun run = run_program(folder.path());
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output,
            "The file ended before all its data was read: the coefficient file needs 5\r\n"
            " header lines and then 24 rows of 24 numbers, FILE=VESK_COEFS.TXT, UNIT=10\r\n"
            " RECORD=2 POSITION=0.\r\n");
  EXPECT_EQ(run.standard_error, "");
}

TEST(FailurePath, ExitStatusStandsWhenNobodyReadsTheReport) {
  TempFolder folder;
  ProgramRun run = run_program(folder.path(), {.unread_standard_output = true});
  EXPECT_EQ(run.exit_status, 4);
}

TEST(FailurePath, MessageFileLookup) {
  TempFolder work;
  TempFolder first;
  TempFolder second;
  const std::string eof_text = "The file ended before all its data was read";
  const std::string path = first.path() + ":" + second.path();

  // Not found anywhere.
  ProgramRun run = run_program(work.path(), {.path_variable = path});
  EXPECT_EQ(run.standard_output, "Cannot open error file \"VESK_TABLES.MSG\", error # 94");

  // Found on PATH, second entry.
  write_file(second.file("VESK_TABLES.MSG"), kMessages);
  run = run_program(work.path(), {.path_variable = path});
  EXPECT_EQ(run.standard_output.substr(0, eof_text.size()), eof_text);

  // The first that opens is taken, usable or not.
  write_file(first.file("VESK_TABLES.MSG"), "not a message file\r\n");
  run = run_program(work.path(), {.path_variable = path});
  EXPECT_EQ(run.standard_output, "Incompatible error file \"VESK_TABLES.MSG\", error # 94");

  // A folder of that name does not open as a file.
  std::filesystem::remove(first.file("VESK_TABLES.MSG"));
  std::filesystem::create_directory(first.file("VESK_TABLES.MSG"));
  run = run_program(work.path(), {.path_variable = path});
  EXPECT_EQ(run.standard_output.substr(0, eof_text.size()), eof_text);

  // The working folder comes first; there a text is missing.
  write_file(work.file("VESK_TABLES.MSG"), without_line(kMessages, "94="));
  std::filesystem::remove(work.file("VESK_COEFS.TXT"));
  run = run_program(work.path(), {.path_variable = path});
  EXPECT_EQ(run.standard_output, "Missing error text, error # 94");
  EXPECT_EQ(run.exit_status, 4);
}

const std::string kCannotOpen =
    "The file could not be opened for reading and writing: check that it is not a\r\n"
    " folder, that its folder exists and that you may write to it,\r\n";

// Files the host refuses to open for reading and writing: a folder in the
// file's place, a path through a file, no write permission (refused to root
// as to anyone). The report names the file; nothing is created or altered.
TEST(FailurePath, FilesThatCannotBeOpened) {
  struct Case {
    const char* what;
    void (*setup)(const TempFolder& folder, const TempFolder& other);
    const char* name;
    int unit;
  };
  const Case cases[] = {
      {"a folder named as the report",
       [](const TempFolder& f, const TempFolder&) { std::filesystem::create_directory(f.file("VESK_TABLES.OUT")); },
       "VESK_TABLES.OUT", 11},
      {"a report without write permission",
       [](const TempFolder& f, const TempFolder&) {
         write_file(f.file("VESK_TABLES.OUT"), "old");
         std::filesystem::permissions(f.file("VESK_TABLES.OUT"), std::filesystem::perms::owner_read);
       },
       "VESK_TABLES.OUT", 11},
      {"a folder named as the coefficient file",
       [](const TempFolder& f, const TempFolder&) { std::filesystem::create_directory(f.file("VESK_COEFS.TXT")); },
       "VESK_COEFS.TXT", 10},
      {"a path through a file that is not a folder",
       [](const TempFolder& f, const TempFolder& other) {
         write_file(other.file("VESK_COEFS.TXT"), "");
         std::filesystem::create_symlink(other.file("VESK_COEFS.TXT") + "/inside", f.file("VESK_COEFS.TXT"));
       },
       "VESK_COEFS.TXT", 10},
      {"a coefficient file without write permission",
       [](const TempFolder& f, const TempFolder&) {
         write_file(f.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
         std::filesystem::permissions(f.file("VESK_COEFS.TXT"),
                                      std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
       },
       "VESK_COEFS.TXT", 10},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TempFolder other;
    give_messages(folder);
    c.setup(folder, other);
    const bool old_report = std::filesystem::is_regular_file(folder.file("VESK_TABLES.OUT"));
    ProgramRun run = run_program(folder.path());
    EXPECT_EQ(run.exit_status, 4) << c.what;
    EXPECT_EQ(run.standard_output, kCannotOpen + " FILE=" + c.name + ", UNIT=" + std::to_string(c.unit) + ".\r\n")
        << c.what;
    if (c.unit == 11) {
      EXPECT_FALSE(std::filesystem::exists(folder.file("VESK_COEFS.TXT"))) << c.what;
    }
    if (old_report) {
      EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), "old") << c.what;
    }
  }
}

TEST(FailurePath, MessageFileLargerThanTheLimitIsIncompatible) {
  // A usable file, padded by a comment to one byte past the limit: cut to
  // the limit it would still parse.
  TempFolder folder;
  std::string padded = kMessages + "#";
  padded += std::string(vesk::kMaxMessageFileSize + 1 - padded.size(), 'x');
  write_file(folder.file("VESK_TABLES.MSG"), padded);
  ProgramRun run = run_program(folder.path());
  EXPECT_EQ(run.standard_output, "Incompatible error file \"VESK_TABLES.MSG\", error # 94");

  padded.pop_back();
  write_file(folder.file("VESK_TABLES.MSG"), padded);
  std::filesystem::remove(folder.file("VESK_COEFS.TXT"));
  run = run_program(folder.path());
  EXPECT_EQ(run.standard_output.substr(0, 43), "The file ended before all its data was read");
}

TEST(FailurePath, PipesInPlaceOfFilesDoNotMakeTheProgramWait) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("VESK_TABLES.MSG").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(folder.file("VESK_COEFS.TXT").c_str(), 0666), 0);
  ProgramRun run = run_program(folder.path());
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output, "Cannot open error file \"VESK_TABLES.MSG\", error # 124");
}

// Refused at once, with the message file and without; the tests know
// either report as a refusal of a held file (support/program_run.h).
TEST(FailurePath, CoefficientFileHeldByAnotherProcess) {
  struct Case {
    bool messages;
    const char* report;
  };
  const Case cases[] = {
      {true, "The file is in use by another program, FILE=VESK_COEFS.TXT, UNIT=10.\r\n"},
      {false, "Cannot open error file \"VESK_TABLES.MSG\", error # 160"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.messages) give_messages(folder);
    write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
    int held = ::open(folder.file("VESK_COEFS.TXT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ProgramRun run = run_program(folder.path(), {.lock_held_by_test = true});
    ::close(held);
    EXPECT_EQ(run.exit_status, 4) << c.report;
    EXPECT_EQ(run.standard_output, c.report);
    EXPECT_TRUE(refused_a_held_file(run)) << c.report;
  }
}

TEST(FailurePath, ReportThatCannotBeWritten) {
  TempFolder folder;
  give_messages(folder);
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  std::filesystem::create_symlink("/dev/full", folder.file("VESK_TABLES.OUT"));
  ProgramRun run = run_program(folder.path());
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output,
            "The file could not be written (the disk may be full), FILE=VESK_TABLES.OUT,\r\n"
            " UNIT=11 RECORD=240 POSITION=0.\r\n");
}

TEST(FailurePath, TooFewFileHandles) {
  // Standard input, output and error and the report take the four handles
  // allowed; the coefficient file finds none left.
  TempFolder folder;
  give_messages(folder);
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  ProgramRun run = run_program(folder.path(), {.open_file_limit = 4});
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output, "No more files can be opened: the system has run out of file handles.\r\n");
  EXPECT_EQ(std::filesystem::file_size(folder.file("VESK_TABLES.OUT")), 2u + 78 + 2 + 2 + 67 + 2);
}

}  // namespace
