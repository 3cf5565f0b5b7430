#pragma once

#include <memory>

#include "platform/Digest.h"

namespace trv::posix {

// SHA-256 on OpenSSL's EVP interface.
class OpenSslDigestFactory final : public DigestFactory {
  public:
    std::unique_ptr<Sha256> createSha256() override;
};

}  // namespace trv::posix
