#pragma once

#include <string>

#include "platform/SecretProtection.h"

namespace trv::win32 {

// Secrets protected by the system's data protection for the current user (CryptProtectData),
// kept as base64 text on one line.
class DpapiSecretProtection final : public SecretProtection {
  public:
    explicit DpapiSecretProtection(std::string failureSource)
        : failureSource_(std::move(failureSource)) {}

    std::string protect(const std::string& secret) const override;
    std::string unprotect(const std::string& protectedText) const override;

  private:
    std::string failureSource_;
};

}  // namespace trv::win32
