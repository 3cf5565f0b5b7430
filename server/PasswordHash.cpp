/*
 * Makes and checks the texts stored for passwords, and supplies the digests, random hex and secret
 * comparison that go with them. New hashes are Argon2id through libsodium; checking picks the
 * scheme by the stored text's prefix and hands whatever is not Argon2id to the PBKDF2 path, which
 * refuses what it cannot parse. Each stored text carries its own salt and cost, so old hashes
 * still verify after the cost constants change, and NeedsRehash reports them. libsodium must be
 * started before it is used, so each path to it runs RequireSodium first.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "base/HexText.h"

namespace trv::server {

namespace {

// Argon2id at 19 MiB and two passes, the smallest of today's recommended settings: about
// 25 ms of one core. Memory is what makes a guessing rig expensive; the server bounds how
// many hashes run at once (see PasswordCheckCache), so the memory it needs stays bounded too.
constexpr unsigned long long kArgonPasses = 2;
// 19 * 1024 * 1024 is 19,922,944 bytes, which the encoded text records in KiB as m=19456.
constexpr std::size_t kArgonMemoryBytes = 19 * 1024 * 1024;

constexpr std::string_view kPbkdf2Scheme = "pbkdf2-sha256";

// The static runs the start once, even when threads arrive together, and keeps its outcome, so a
// failed start fails each later call too. sodium_init gives 1 when already started, hence the test
// for not negative.
void RequireSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("the password hashing library could not start");
}

std::vector<unsigned char> RandomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    return bytes;
}

// The fields are views into text, which must outlive them. Empty fields are kept: "a$$b" gives
// "a", "" and "b".
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('$', start)) != std::string_view::npos;
         start = end + 1) {
        fields.push_back(text.substr(start, end - start));
    }
    fields.push_back(text.substr(start));
    return fields;
}

bool VerifyPbkdf2(std::string_view password, std::string_view stored) {
    const std::vector<std::string_view> fields = SplitFields(stored);
    if (fields.size() != 4 || fields[0] != kPbkdf2Scheme) return false;
    int iterations = 0;
    auto [end, error] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), iterations);
    // from_chars stops at the first non-digit, so the end check refuses "1000x"; a number beyond
    // int sets the error.
    if (error != std::errc() || end != fields[1].data() + fields[1].size() || iterations < 1) {
        return false;
    }
    const auto salt = BytesFromHex(fields[2]);
    const auto expected = BytesFromHex(fields[3]);
    // An empty key would compare zero bytes and so match every password.
    if (!salt || !expected || expected->empty()) return false;
    std::vector<unsigned char> actual(expected->size());
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt->data(),
                          static_cast<int>(salt->size()), iterations, EVP_sha256(),
                          static_cast<int>(actual.size()), actual.data()) != 1) {
        throw std::runtime_error("password key derivation failed");
    }
    return CRYPTO_memcmp(actual.data(), expected->data(), actual.size()) == 0;
}

bool IsArgon2id(std::string_view stored) {
    return stored.starts_with(crypto_pwhash_argon2id_STRPREFIX);
}

}  // namespace

std::string HashPassword(std::string_view password) {
    if (password.empty()) throw std::runtime_error("a dealer password must not be empty");
    RequireSodium();
    char stored[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(stored, password.data(), password.size(), kArgonPasses,
                                   kArgonMemoryBytes) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return stored;
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
    if (password.empty()) return false;
    if (!IsArgon2id(stored)) return VerifyPbkdf2(password, stored);
    RequireSodium();
    // The library wants a terminated text, and a stored text with a NUL inside is no hash.
    const std::string terminated(stored);
    // The library's size counts the closing NUL, so a text must be shorter than it.
    if (terminated.size() >= crypto_pwhash_argon2id_STRBYTES ||
        terminated.find('\0') != std::string::npos) {
        return false;
    }
    return crypto_pwhash_argon2id_str_verify(terminated.c_str(), password.data(),
                                             password.size()) == 0;
}

// The library answers 0 only when both costs equal today's; a differing cost or an unreadable text
// gives another value, and counts as needing a rehash.
bool NeedsRehash(std::string_view stored) {
    if (!IsArgon2id(stored)) return true;
    RequireSodium();
    const std::string terminated(stored);
    return crypto_pwhash_argon2id_str_needs_rehash(terminated.c_str(), kArgonPasses,
                                                   kArgonMemoryBytes) != 0;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Hashing first gives equal lengths, so not even the length of a secret leaks by timing.
    unsigned char digestA[SHA256_DIGEST_LENGTH];
    unsigned char digestB[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), digestA);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), digestB);
    return CRYPTO_memcmp(digestA, digestB, sizeof digestA) == 0;
}

std::string RandomHex(std::size_t byteCount) {
    return LowercaseHex(RandomBytes(byteCount));
}

// The result has 64 characters, two for each of the 32 digest bytes.
std::string Sha256OfText(std::string_view text) {
    std::vector<unsigned char> digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return LowercaseHex(digest);
}

}  // namespace trv::server
