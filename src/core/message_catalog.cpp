#include "core/message_catalog.h"

namespace vesk {

namespace {

constexpr std::string_view kLabelKey = "label";
constexpr std::size_t kMaxTextLength = 200;

bool printable(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

std::optional<int> error_number_key(std::string_view key) {
  if (key.empty() || key.size() > 3) return std::nullopt;
  int number = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::optional<std::string_view> MessageCatalog::text(FailureCode code) const {
  auto found = texts.find(error_number(code));
  if (found == texts.end()) return std::nullopt;
  return found->second;
}

std::optional<MessageCatalog> parse_message_file(std::string_view contents) {
  if (contents.size() > kMaxMessageFileSize) return std::nullopt;
  MessageCatalog catalog;
  bool signed_file = false;
  bool labelled = false;
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!signed_file) {
      if (line != kMessageFileSignature) return std::nullopt;
      signed_file = true;
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, equals);
    std::string_view text = line.substr(equals + 1);
    if (text.size() > kMaxTextLength || !printable(text)) return std::nullopt;
    if (key == kLabelKey) {
      if (!labelled) catalog.position_label = std::string(text);
      labelled = true;
    } else if (std::optional<int> number = error_number_key(key)) {
      catalog.texts.emplace(*number, std::string(text));
    } else {
      return std::nullopt;
    }
  }
  if (!signed_file || !labelled) return std::nullopt;
  return catalog;
}

const MessageCatalog& builtin_catalog() {
  // The bytes of the shipped message file, generated from it by the build.
  static constexpr char kShipped[] = {
#include "shipped_messages.inc"
  };
  static const MessageCatalog catalog =
      parse_message_file(std::string_view(kShipped, sizeof kShipped)).value_or(MessageCatalog{});
  return catalog;
}

std::string_view builtin_message(int error_number) {
  const MessageCatalog& catalog = builtin_catalog();
  auto found = catalog.texts.find(error_number);
  return found == catalog.texts.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace vesk
