#pragma once

#include <string>
#include <string_view>

namespace trv::server {

// A stored password: Argon2id in its standard encoded form ("$argon2id$v=19$m=...,t=...,p=1$
// salt$key"), with a fresh random salt for every call, so equal passwords never share a
// stored text. Throws for an empty password: no account may be opened without one.
std::string HashPassword(std::string_view password);

// Checks a password against a stored text: Argon2id, or the older
// "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>" that databases made before still hold. A
// stored text in any other form, and an empty password, never match.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Whether a stored text should be replaced by HashPassword's after the next right password:
// an older scheme or a lower cost than today's.
bool NeedsRehash(std::string_view stored);

// Equal-length texts compared without an early exit; used for every secret comparison.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Random bytes from the system's generator, as lower-case hex (session tokens, salts).
std::string RandomHex(std::size_t byteCount);

// SHA-256 of a text as lower-case hex (what is stored of a session token).
std::string Sha256OfText(std::string_view text);

}  // namespace trv::server
