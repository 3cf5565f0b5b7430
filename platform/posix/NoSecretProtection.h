#pragma once

#include <string>

#include "platform/SecretProtection.h"

namespace trv::posix {

// This system has no per-user protected storage the programs use: a secret lives in a file
// only its owner can read instead. Both operations fail, saying so.
class NoSecretProtection final : public SecretProtection {
  public:
    explicit NoSecretProtection(std::string failureSource)
        : failureSource_(std::move(failureSource)) {}

    std::string protect(const std::string& secret) const override;
    std::string unprotect(const std::string& protectedText) const override;

  private:
    [[noreturn]] void fail() const;

    std::string failureSource_;
};

}  // namespace trv::posix
