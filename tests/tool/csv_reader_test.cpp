// The CSV reader: records whole across any block size, line numbers, quoted
// fields, and its faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tool/csv_reader.h"

using namespace vesk::tool;

namespace {

// Feeds text to the block reader through a callback that limits the size of each read, then cuts
// the blocks into records and keeps each with its line number. The tests vary read and block sizes
// over one input, check that faults follow the good records before them, and split single records
// into fields.
struct ReadRecord {
  std::string text;
  std::uint64_t line;
};

// Reads `input` handing out at most `chunk` bytes a read.
std::vector<ReadRecord> read_all(const std::string& input, std::size_t chunk, std::size_t block,
                                 std::string* error = nullptr, std::size_t max_record = 1 << 20) {
  std::size_t offset = 0;
  CsvBlockReader reader(
      [&](char* buffer, std::size_t size) -> long {
        // At the end of the input this is 0, which tells the reader that nothing is left.
        std::size_t take = std::min({size, chunk, input.size() - offset});
        std::memcpy(buffer, input.data() + offset, take);
        offset += take;
        return static_cast<long>(take);
      },
      block, max_record);
  std::vector<ReadRecord> records;
  std::vector<CsvRecordPlace> places;
  CsvBlock b;
  std::optional<CsvReadError> fault;
  while (!fault && reader.next(b)) {
    // On a fault, places still holds the records found before it; the loop below keeps them before
    // the outer condition stops.
    fault = find_records(b, places, max_record);
    for (const CsvRecordPlace& place : places) records.push_back({std::string(b.text(place)), place.line});
  }
  // A fault in the records came first, so the reader's own is asked for only without one.
  if (!fault) fault = reader.error();
  if (error) *error = fault ? "line " + std::to_string(fault->line) + ": " + fault->message : "";
  return records;
}

TEST(CsvReader, RecordsAreWholeWhateverTheBlockAndReadSizes) {
  const std::string input = "a,b\r\n\"x\ny\",2\n\n\"q\"\"\",\"\"\nlast";
  for (std::size_t chunk : {1, 2, 3, 7, 100}) {
    // A block of 1 byte is shorter than any record here, so the reader must go on past the block
    // size to keep records whole.
    for (std::size_t block : {1, 4, 64}) {
      std::vector<ReadRecord> records = read_all(input, chunk, block);
      ASSERT_EQ(records.size(), 4u) << chunk << " " << block;
      EXPECT_EQ(records[0].text, "a,b");
      EXPECT_EQ(records[1].text, "\"x\ny\",2");
      EXPECT_EQ(records[2].text, "\"q\"\"\",\"\"");
      EXPECT_EQ(records[3].text, "last");
      EXPECT_EQ(records[0].line, 1u);
      EXPECT_EQ(records[1].line, 2u);
      EXPECT_EQ(records[2].line, 5u);  // after the quoted line end and a blank line
      EXPECT_EQ(records[3].line, 6u);
    }
  }
}

TEST(CsvReader, FaultsComeAfterTheWholeRecordsBeforeThem) {
  std::string error;
  std::vector<ReadRecord> records = read_all("a\nb\n\"open\nc\n", 3, 2, &error);
  EXPECT_EQ(records.size(), 2u);
  // The open quote takes in the rest of the input, so c is no record, and the line named is where
  // the quote begins.
  EXPECT_EQ(error, "line 3: a quoted field is not closed before the end of the input");

  // The 100-byte record exceeds the limit of 50, and b after it is not read.
  records = read_all("a\n" + std::string(100, 'x') + "\nb\n", 5, 8, &error, 50);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(error, "line 2: the record is longer than 50 bytes");
}

TEST(CsvReader, SplitsFields) {
  std::vector<std::string_view> fields;
  std::string scratch;
  struct Case {
    std::string record;
    std::vector<std::string> fields;
    std::string error;
  };
  // Fields count from 0 in the errors. An empty record is one empty field, not none.
  const Case cases[] = {
      {"a,b,,c", {"a", "b", "", "c"}, ""},
      {"", {""}, ""},
      {"a,", {"a", ""}, ""},
      {"\"x, y\",\"say \"\"hi\"\"\",\"\"", {"x, y", "say \"hi\"", ""}, ""},
      {"\"a\nb\",c", {"a\nb", "c"}, ""},
      {"\"a\"b,c", {}, "field 0: text follows the closing quote of a quoted field"},
      {"a,b\"c", {}, "field 1: a quote inside a field that does not begin with one"},
      {"a,\"b", {}, "field 1: a quoted field is not closed"},
  };
  for (const Case& c : cases) {
    auto problem = split_fields(c.record, fields, scratch);
    if (!c.error.empty()) {
      ASSERT_TRUE(problem) << c.record;
      EXPECT_EQ("field " + std::to_string(problem->field) + ": " + problem->message, c.error);
      // After a problem the contents of fields are not checked.
      continue;
    }
    ASSERT_FALSE(problem) << c.record << ": " << problem->message;
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.record;
  }
}

}  // namespace
