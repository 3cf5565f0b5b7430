#pragma once

#include <string>

namespace trv {

// Keeps a secret in a settings file without keeping it in the clear: the protected form is
// printable text that only the same user on the same computer can turn back into the secret.
class SecretProtection {
  public:
    virtual ~SecretProtection() = default;

    // Throws a Failure when the system cannot protect secrets.
    virtual std::string protect(const std::string& secret) const = 0;
    // Throws a Failure when the text was protected by another user or computer, is damaged,
    // or the system cannot protect secrets at all.
    virtual std::string unprotect(const std::string& protectedText) const = 0;
};

}  // namespace trv
