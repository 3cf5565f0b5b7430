#pragma once

#include <string>
#include <string_view>

namespace trv::server {

// A stored password: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>", with a fresh random
// salt for every call, so equal passwords never share a stored text.
std::string HashPassword(std::string_view password);

// Recomputes the key with the stored salt and iterations and compares in constant time. A
// stored text in any other form never matches.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Equal-length texts compared without an early exit; used for every secret comparison.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Random bytes from the system's generator, as lower-case hex (session tokens, salts).
std::string RandomHex(std::size_t byteCount);

}  // namespace trv::server
