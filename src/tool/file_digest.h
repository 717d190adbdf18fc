// The SHA-256 of bytes, by OpenSSL's libcrypto, as lowercase hex: what
// names a coefficient file's exact contents.
//
//   sha256_hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::tool {

// Nothing when libcrypto fails (it allocates).
std::optional<std::string> sha256_hex(std::string_view bytes);

}  // namespace vesk::tool
