// The open-file list: one place per unit of the program, so that no open
// file goes unlisted.
#include "io/units.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_run.h"

using namespace vesk;

namespace {

TEST(Units, OpenBeyondTheListIsRefusedBeforeAnythingOpens) {
  TempFolder folder;
  io::OpenFile coefficients;
  io::OpenFile report;
  io::OpenFile third;
  ASSERT_EQ(io::open_unit(coefficients, io::kCoefficientUnit, folder.file("a.txt")), std::nullopt);
  ASSERT_EQ(io::open_unit(report, io::kReportUnit, folder.file("b.txt")), std::nullopt);
  EXPECT_EQ(io::open_unit(third, 12, folder.file("c.txt")), vesk::FailureCode::no_file_handles);
  EXPECT_FALSE(std::filesystem::exists(folder.file("c.txt")));

  // A place freed by a close is taken again.
  ASSERT_EQ(io::close_unit(report), std::nullopt);
  EXPECT_EQ(io::open_unit(third, 12, folder.file("c.txt")), std::nullopt);
  EXPECT_EQ(io::close_open_units(), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(folder.file("c.txt")));
}

}  // namespace
