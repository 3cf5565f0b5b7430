#include "BCryptDigest.h"

#include <windows.h>
// After windows.h, which it builds on:
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/HexText.h"
#include "platform/Failure.h"

namespace trv::win32 {
namespace {

constexpr const char* kSource = "Digest";
constexpr ULONG kSha256Bytes = 32;

// A status of 0 is left out of the text, as for misuse noticed here and not by the system. Any
// other is shown as an unsigned decimal, so 0xC000000D reads 3221225485 and not a negative number.
[[noreturn]] void Fail(const std::string& what, NTSTATUS status = 0) {
    std::string text = "SHA-256: " + what;
    if (status != 0) text += " (status " + std::to_string(static_cast<std::uint32_t>(status)) + ")";
    throw Failure(error::kInvalidProcedureCall, kSource, text);
}

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

class BCryptSha256 final : public Sha256 {
  public:
    BCryptSha256() {
        NTSTATUS status =
            BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!Succeeded(status)) Fail("the algorithm is not available", status);
        // The system keeps the hash's working memory itself (Windows 7 and later).
        status = BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0);
        if (!Succeeded(status)) {
            // No destructor runs for an object whose constructor throws, so the provider must be
            // closed by hand before Fail.
            BCryptCloseAlgorithmProvider(algorithm_, 0);
            Fail("the hash could not be started", status);
        }
    }
    ~BCryptSha256() override {
        // The hash goes before the provider it was created from.
        if (hash_) BCryptDestroyHash(hash_);
        BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    BCryptSha256(const BCryptSha256&) = delete;
    BCryptSha256& operator=(const BCryptSha256&) = delete;

    void update(std::string_view bytes) override {
        if (finished_) Fail("bytes were added after the digest was taken");
        // The system takes at most 4 GB in one call.
        while (!bytes.empty()) {
            // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; the cap also keeps the cast to ULONG
            // exact.
            const auto piece =
                static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
            const NTSTATUS status = BCryptHashData(
                hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
            if (!Succeeded(status)) Fail("the bytes could not be hashed", status);
            bytes.remove_prefix(piece);
        }
    }

    std::string hexDigest() override {
        if (finished_) Fail("the digest was taken twice");
        unsigned char digest[kSha256Bytes];
        const NTSTATUS status = BCryptFinishHash(hash_, digest, kSha256Bytes, 0);
        if (!Succeeded(status)) Fail("the digest could not be taken", status);
        finished_ = true;
        return LowercaseHex(digest, kSha256Bytes);
    }

  private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<Sha256> BCryptDigestFactory::createSha256() {
    return std::make_unique<BCryptSha256>();
}

}  // namespace trv::win32
