#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Digest.h"
#include "wire/IdempotencyKeyHeader.h"

namespace trv::agent {

// The Idempotency-Key of an order upload, as wire/IdempotencyKeyHeader.h defines it. The same
// orders from the same dealer give the same key on every attempt, so a server that stored
// them once can answer a repeat as it answered the first instead of storing the orders twice;
// any change to the orders gives a new key. The document may be fed in pieces as it is
// produced.
class IdempotencyKey {
  public:
    static constexpr const char* kHeaderName = wire::kIdempotencyKeyHeader;

    IdempotencyKey(DigestFactory& digests, std::string_view dealerId);

    void addDocumentBytes(std::string_view bytes);
    // The 64 hexadecimal digits; taken once, after the whole document.
    std::string digits();
    // The header's value: the digits as a quoted string.
    std::string headerValue();

  private:
    std::unique_ptr<Sha256> hash_;
};

}  // namespace trv::agent
