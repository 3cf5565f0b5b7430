#pragma once

#include <memory>

#include "platform/Digest.h"

namespace trv::win32 {

// SHA-256 on the system's Cryptography API: Next Generation (bcrypt).
class BCryptDigestFactory final : public DigestFactory {
  public:
    std::unique_ptr<Sha256> createSha256() override;
};

}  // namespace trv::win32
