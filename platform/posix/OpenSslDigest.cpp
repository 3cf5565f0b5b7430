/*
 * Computes SHA-256 piece by piece on one OpenSSL context: construction starts the hash, update
 * feeds it, hexDigest ends it for good, and a step OpenSSL refuses becomes a thrown Failure.
 */
#include "OpenSslDigest.h"

#include <openssl/evp.h>

#include "base/HexText.h"
#include "platform/Failure.h"

namespace trv::posix {
namespace {

constexpr const char* kSource = "Digest";

[[noreturn]] void Fail(const char* what) {
    throw Failure(error::kInvalidProcedureCall, kSource, std::string("SHA-256: ") + what);
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class OpenSslSha256 final : public Sha256 {
  public:
    OpenSslSha256() : context_(EVP_MD_CTX_new()) {
        // The null test comes first, so a failed allocation never reaches the init call. A throw
        // here still frees the context, as its member is already built.
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            Fail("the hash could not be started");
        }
    }

    void update(std::string_view bytes) override {
        if (finished_) Fail("bytes were added after the digest was taken");
        if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
            Fail("the bytes could not be hashed");
        }
    }

    std::string hexDigest() override {
        if (finished_) Fail("the digest was taken twice");
        // Room for OpenSSL's longest digest; SHA-256 fills 32 bytes, which length reports.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
            Fail("the digest could not be taken");
        }
        // A finalised context takes no more data without a new init, so from here both methods
        // refuse.
        finished_ = true;
        return LowercaseHex(digest, length);
    }

  private:
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<Sha256> OpenSslDigestFactory::createSha256() {
    return std::make_unique<OpenSslSha256>();
}

}  // namespace trv::posix
