/*
 * Both operations ignore their argument and throw the same Failure through fail(), whose noreturn
 * mark lets them end without returning a string.
 */
#include "NoSecretProtection.h"

#include "platform/Failure.h"

namespace trv::posix {

std::string NoSecretProtection::protect(const std::string&) const {
    fail();
}

std::string NoSecretProtection::unprotect(const std::string&) const {
    fail();
}

void NoSecretProtection::fail() const {
    throw Failure(error::kObjectRequired, failureSource_,
                  "This system keeps no protected passwords; keep the password in a file only "
                  "its owner can read");
}

}  // namespace trv::posix
