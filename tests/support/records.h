#pragma once

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

// The records of a text file whose every record ends with CR LF; a tail
// without CR LF becomes a last record of its own.
inline std::vector<std::string> split_records(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      records.push_back(bytes.substr(start));
      break;
    }
    records.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return records;
}

// The report as far as it stands before the data record of evaluation
// `evaluations` + 1: every record before it, table heads included.
inline std::string report_before(const std::vector<std::string>& records, int evaluations) {
  std::string bytes;
  int data = 0;
  for (const std::string& record : records) {
    if (record.size() == 70 && data++ == evaluations) break;
    bytes += record + "\r\n";
  }
  return bytes;
}

// The lines of the tool's output, each ended by LF.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of a CSV line that has no quoted field.
inline std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The rows of a CSV text whose fields hold no commas, quotes or line ends,
// each split at its commas.
inline std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// A 64-bit real as the tool writes it: shortest round-trip digits, or nan.
inline double read_double(const std::string& text) {
  if (text == "nan") return std::nan("");
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}
