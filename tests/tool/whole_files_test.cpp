// Every file `vesk` writes is replaced whole or not at all. The
// fault-injection build of the tool fails each step of writing in turn
// (VESK_INJECT_FAULT=<step>:<N>), and real folders refuse in their own
// ways; after each failure the folder holds exactly what it held before,
// byte for byte and with no temporary file, and the message names the file
// and the cause.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Every entry under a folder: a file's bytes, a link's target, a folder's
// mark, by path.
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) entries[name] = "folder";
    else if (entry.is_regular_file()) entries[name] = read_file(entry.path().string());
    else entries[name] = "special";
  }
  return entries;
}

// A folder with the shipped coefficients and an old figure, data file and
// report, readable by anyone (a case may run the tool without privileges).
void write_old_files(const TempFolder& folder) {
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("f.png"), "the old figure");
  write_file(folder.file("f.csv"), "the old data");
  write_file(folder.file("r.txt"), "the old report");
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
    fs::permissions(entry.path(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
}

// A figure with its data file.
std::vector<std::string> figure_and_data(const std::string& figure = "f.png", const std::string& data = "f.csv") {
  return {"plot", "trellis", "--mw", "6", "--period", "1", "-o", figure, "--data", data};
}

struct FailedWrite {
  const char* name;
  std::vector<std::string> arguments;
  std::string fault;      // VESK_INJECT_FAULT, or empty for a real refusal
  std::string error_has;  // in standard error
  std::function<void(const TempFolder&)> prepare = [](const TempFolder&) {};
  bool without_privileges = false;
};

void PrintTo(const FailedWrite& c, std::ostream* os) { *os << c.name; }

// A flatfile whose per-recording terms go to f.csv, written in pieces.
const std::vector<std::string> kResidualRecords = {"residuals", "flat.csv", "--records", "f.csv"};
void write_flatfile(const TempFolder& folder) {
  write_file(
      folder.file("flat.csv"),
      "event,mw,rrup,rjb,vs30,PGA\na,6,10,8,400,0.1\na,6,20,19,500,0.05\nb,7,15,15,300,0.2\nb,7,40,40,600,0.06\n");
  fs::permissions(folder.file("flat.csv"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

std::vector<FailedWrite> failed_writes() {
  const std::vector<std::string> report = {"tables", "--out", "r.txt"};
  return {
      // Each step of a file written in pieces.
      {"RecordsNoTemporaryFile", kResidualRecords, "create:1", "cannot write f.csv: Permission denied", write_flatfile},
      {"RecordsFullDisk", kResidualRecords, "write:1", "cannot write f.csv: No space left on device", write_flatfile},
      {"RecordsNotFlushed", kResidualRecords, "sync:1", "cannot write f.csv: Input/output error", write_flatfile},
      {"RecordsNotClosed", kResidualRecords, "close:1", "cannot write f.csv: Input/output error", write_flatfile},
      {"RecordsNotRenamed", kResidualRecords, "rename:1", "cannot write f.csv: Operation not permitted",
       write_flatfile},
      // Each step of each file of a figure and its data, and of a report.
      {"FigureFullDisk", figure_and_data(), "write:1", "cannot write f.png: No space left on device"},
      {"DataFullDisk", figure_and_data(), "write:2", "cannot write f.csv: No space left on device"},
      {"FigureNotFlushed", figure_and_data(), "sync:1", "cannot write f.png: Input/output error"},
      {"DataNotClosed", figure_and_data(), "close:2", "cannot write f.csv: Input/output error"},
      {"NoTemporaryFile", figure_and_data(), "create:1", "cannot write f.png: Permission denied"},
      {"FigureNotRenamed", figure_and_data(), "rename:1", "cannot write f.png: Operation not permitted"},
      // The figure has taken its name when the data file fails to: the old
      // figure is put back.
      {"DataNotRenamed", figure_and_data(), "rename:2", "cannot write f.csv: Operation not permitted"},
      {"ReportFullDisk", report, "write:1", "cannot write r.txt: No space left on device"},
      {"ReportNotRenamed", report, "rename:1", "cannot write r.txt: Operation not permitted"},

      // Names the folder refuses.
      {"DataIsAFolder", figure_and_data("f.png", "d.csv"), "", "cannot write d.csv: Is a directory",
       [](const TempFolder& folder) {
         fs::create_directory(folder.file("d.csv"));
         write_file(folder.file("d.csv/inside"), "kept");
       }},
      {"FigureIsAFolder",
       {"plot", "spectrum", "-o", "g.svg", "--data", "f.csv"},
       "",
       "cannot write g.svg: Is a directory",
       [](const TempFolder& folder) { fs::create_directory(folder.file("g.svg")); }},
      {"ReportIsAFolder",
       {"tables", "--out", "t"},
       "",
       "cannot write t: Is a directory",
       [](const TempFolder& folder) { fs::create_directory(folder.file("t")); }},
      {"DataIsADevice", figure_and_data("f.png", "/dev/null"), "", "cannot write /dev/null: not a regular file"},
      {"NoSuchFolder", figure_and_data("f.png", "none/f.csv"), "",
       "cannot write none/f.csv: No such file or directory"},
      {"ReadOnlyFolder",
       {"plot", "sigma", "--coefs", "../VESK_COEFS.TXT", "-o", "f.png"},
       "",
       "cannot write f.png: Permission denied",
       [](const TempFolder& folder) {
         fs::create_directory(folder.file("read-only"));
         write_file(folder.file("read-only/f.png"), "the old figure");
         fs::permissions(folder.file("read-only/f.png"), fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::others_read);
         fs::permissions(folder.file("read-only"), fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
       },
       true},
  };
}

class FailedWrites : public ::testing::TestWithParam<FailedWrite> {};

TEST_P(FailedWrites, LeaveTheFolderAsItWasAndNameTheCause) {
  const FailedWrite& c = GetParam();
  TempFolder folder;
  write_old_files(folder);
  c.prepare(folder);
  const std::map<std::string, std::string> before = contents(folder.path());
  ToolRunOptions options;
  if (!c.fault.empty()) options.environment.push_back("VESK_INJECT_FAULT=" + c.fault);
  options.without_privileges = c.without_privileges;
  // The read-only case runs inside its folder.
  const std::string where = c.without_privileges ? folder.file("read-only") : folder.path();
  ProgramRun run = run_tool(VESK_FAULTY_TOOL, where, c.arguments, "", options);
  EXPECT_EQ(run.exit_status, 1) << run.standard_error;
  EXPECT_NE(run.standard_error.find(c.error_has), std::string::npos) << run.standard_error;
  EXPECT_EQ(contents(folder.path()), before);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Tool, FailedWrites, ::testing::ValuesIn(failed_writes()),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) {
                           return std::string(info.param.name);
                         });

// A disk that is really full: a small file system of its own, where the
// test may mount one.
TEST(WholeFiles, AFullDiskKeepsTheOldFigure) {
  TempFolder folder;
  write_old_files(folder);
  const std::string small = folder.file("small");
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  write_file(small + "/f.png", "the old figure");
  ProgramRun run = run_tool(VESK_TOOL, small, {"plot", "trellis", "--coefs", "../VESK_COEFS.TXT", "-o", "f.png"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.standard_error.find("cannot write f.png: No space left on device"), std::string::npos)
      << run.standard_error;
  EXPECT_EQ(contents(small), (std::map<std::string, std::string>{{"f.png", "the old figure"}}));
}

bool is_png(const std::string& path) { return read_file(path).rfind("\x89PNG\r\n", 0) == 0; }

// Someone else's link where the first temporary name would be: the tool
// takes another name, leaves the link and what it leads to alone, and
// writes the figure.
TEST(WholeFiles, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  TempFolder folder, elsewhere;
  write_old_files(folder);
  write_file(elsewhere.file("theirs"), "not yours to overwrite");
  fs::create_symlink(elsewhere.file("theirs"), folder.file(".f.png.vesk-aaaaaa"));
  ProgramRun run = run_tool(VESK_FAULTY_TOOL, folder.path(), figure_and_data());
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(read_file(elsewhere.file("theirs")), "not yours to overwrite");
  EXPECT_TRUE(fs::is_symlink(folder.file(".f.png.vesk-aaaaaa")));
  EXPECT_TRUE(is_png(folder.file("f.png")));
  EXPECT_EQ(read_file(folder.file("f.csv")).rfind("panel,curve,x,y,y_low,y_high\n", 0), 0u);
}

// A name as long as a file system allows is written, and a link at the
// name is replaced, not followed; new files take the permissions of the
// user's umask.
TEST(WholeFiles, AnyValidNameIsWrittenAndALinkAtItIsReplaced) {
  TempFolder folder, elsewhere;
  write_old_files(folder);
  write_file(elsewhere.file("theirs"), "theirs");
  fs::create_symlink(elsewhere.file("theirs"), folder.file("link.csv"));
  const std::string longest(255 - 4, 'x');
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), figure_and_data(longest + ".png", "link.csv"));
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_TRUE(is_png(folder.file(longest + ".png")));
  EXPECT_FALSE(fs::is_symlink(folder.file("link.csv")));
  EXPECT_EQ(read_file(elsewhere.file("theirs")), "theirs");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(folder.file("link.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  std::size_t entries = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 6u) << "the old files, the figure and the data, and no temporary file";
}

}  // namespace
