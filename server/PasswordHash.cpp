#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "base/HexText.h"

namespace trv::server {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kIterations = 60000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;

std::vector<unsigned char> RandomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    return bytes;
}

std::vector<unsigned char> DeriveKey(std::string_view password,
                                     const std::vector<unsigned char>& salt, int iterations) {
    std::vector<unsigned char> key(kKeyBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw std::runtime_error("password key derivation failed");
    }
    return key;
}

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

}  // namespace

std::string HashPassword(std::string_view password) {
    const std::vector<unsigned char> salt = RandomBytes(kSaltBytes);
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + LowercaseHex(salt) +
           "$" + LowercaseHex(DeriveKey(password, salt, kIterations));
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
    const std::vector<std::string_view> fields = SplitFields(stored);
    if (fields.size() != 4 || fields[0] != kScheme) return false;
    int iterations = 0;
    auto [end, error] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), iterations);
    if (error != std::errc() || end != fields[1].data() + fields[1].size() || iterations < 1) {
        return false;
    }
    const auto salt = BytesFromHex(fields[2]);
    const auto expected = BytesFromHex(fields[3]);
    if (!salt || !expected || expected->empty()) return false;
    std::vector<unsigned char> actual = DeriveKey(password, *salt, iterations);
    return actual.size() == expected->size() &&
           CRYPTO_memcmp(actual.data(), expected->data(), actual.size()) == 0;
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

}  // namespace trv::server
