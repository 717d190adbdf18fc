/*
 * Reads message files and looks up failure texts in them. One scanner, scan_message_file, checks
 * the format and hands each entry to a callback; parse_message_file copies the entries into a
 * catalog, while find_message_texts keeps only views of the ones it wants. Entries are handed over
 * before the rest of the file has been checked, so both callers discard what they gathered when
 * the scan fails. The built-in catalog is parsed by the same code from bytes compiled into the
 * library.
 */
#include "core/message_catalog.h"

namespace vesk {

namespace {

constexpr std::string_view kLabelKey = "label";
constexpr std::size_t kMaxTextLength = 200;

// Accepts ASCII from space to '~', so a tab or a byte of a UTF-8 sequence makes the file unusable.
// An empty text passes.
bool printable(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// Three digits at most keep the number within 0 to 999: it cannot overflow, nor collide with the
// -1 that marks the label. Leading zeros are allowed, so "007" is the same key as "7".
std::optional<int> error_number_key(std::string_view key) {
  if (key.empty() || key.size() > 3) return std::nullopt;
  int number = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Walks the entries of a message file: `entry(number, text)` for each
// message, with number -1 for the position label. False when the contents
// are not a usable message file.
template <class Entry>
bool scan_message_file(std::string_view contents, Entry&& entry) {
  if (contents.size() > kMaxMessageFileSize) return false;
  bool signed_file = false;
  bool labelled = false;
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    // On a last line without a line feed, end is npos and substr takes all that remains.
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!signed_file) {
      if (line != kMessageFileSignature) return false;
      signed_file = true;
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = line.substr(0, equals);
    // Only the first '=' separates, so a text may hold more of them: "label= POSITION=" gives the
    // text " POSITION=".
    std::string_view text = line.substr(equals + 1);
    if (text.size() > kMaxTextLength || !printable(text)) return false;
    if (key == kLabelKey) {
      entry(-1, text);
      labelled = true;
    } else if (std::optional<int> number = error_number_key(key)) {
      entry(*number, text);
    } else {
      return false;
    }
  }
  // Empty contents never enter the loop and fail here, as does a file without a label.
  return signed_file && labelled;
}

}  // namespace

// The first label and the first text of a number are the ones that count.
std::optional<MessageCatalog> parse_message_file(std::string_view contents) {
  MessageCatalog catalog;
  bool labelled = false;
  bool usable = scan_message_file(contents, [&](int number, std::string_view text) {
    if (number < 0) {
      if (!labelled) catalog.position_label = std::string(text);
      labelled = true;
    } else {
      // emplace leaves an existing entry alone, which is what makes the first text count.
      catalog.texts.emplace(number, std::string(text));
    }
  });
  if (!usable) return std::nullopt;
  return catalog;
}

MessageTexts find_message_texts(std::string_view contents, int error_number) {
  MessageTexts found;
  bool labelled = false;
  found.usable = scan_message_file(contents, [&](int number, std::string_view text) {
    if (number < 0) {
      if (!labelled) found.position_label = text;
      labelled = true;
    } else if (number == error_number && !found.text) {
      found.text = text;
    }
  });
  if (!found.usable) return {};
  return found;
}

const MessageCatalog& builtin_catalog() {
  // The bytes of the shipped message file, generated from it by the build.
  static constexpr char kShipped[] = {
#include "shipped_messages.inc"
  };
  // Parsed once, on first use, and kept for the rest of the program. If the bytes were not a
  // usable file, the catalog would be empty and each lookup would find nothing.
  static const MessageCatalog catalog =
      parse_message_file(std::string_view(kShipped, sizeof kShipped)).value_or(MessageCatalog{});
  return catalog;
}

std::string_view builtin_message(int error_number) {
  const MessageCatalog& catalog = builtin_catalog();
  auto found = catalog.texts.find(error_number);
  // The view points into the static catalog, so it stays valid after the return.
  return found == catalog.texts.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace vesk
