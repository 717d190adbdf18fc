/*
 * Hashes the whole input in one EVP call, then spells out only the bytes that call reports
 * written.
 */
#include "tool/file_digest.h"

#include <openssl/evp.h>

namespace vesk::tool {

std::optional<std::string> sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, so byte 0x0a gives "0a", its zero kept.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace vesk::tool
