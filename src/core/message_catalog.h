// The texts of failure reports, by error number, as a message file holds
// them.
//
// Format: text lines (LF or CR LF). The first line is the signature; then
// "label=<text>" gives the text put between the record number and the
// position, and "<error number>=<text>" the message of each failure. Empty
// lines and lines beginning with '#' are passed over.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure_codes.h"

namespace vesk {

inline constexpr std::string_view kMessageFileSignature = "VESK_TABLES messages, format 1";
inline constexpr std::size_t kMaxMessageFileSize = 64 * 1024;

struct MessageCatalog {
  std::string position_label;
  std::map<int, std::string> texts;  // by error number
};

// The catalog, or none when the contents are not a usable message file.
std::optional<MessageCatalog> parse_message_file(std::string_view contents);

// What one report takes from a message file, found without allocating:
// views into `contents`. For example, on the shipped file and 94 it gives
// usable, " POSITION=" and "The file ended before all its data was read: ...".
struct MessageTexts {
  bool usable = false;  // the same verdict as parse_message_file's
  std::string_view position_label;
  std::optional<std::string_view> text;  // none when the file has no text for the number
};
MessageTexts find_message_texts(std::string_view contents, int error_number);

// The shipped message file's text for an error number, built into the
// library so that it needs no file; empty for a number it does not know.
std::string_view builtin_message(int error_number);

}  // namespace vesk
