#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Digest.h"

namespace trv {

// The Idempotency-Key of an order upload: the SHA-256 of the dealer identifier (its UTF-8
// bytes), one NUL byte, and then the order document's bytes exactly as they go over the
// line, written as 64 lowercase hexadecimal digits. The same orders from the same dealer
// give the same key on every attempt, so a server that stored them once can answer a repeat
// as it answered the first instead of storing the orders twice; any change to the orders
// gives a new key. The document may be fed in pieces as it is produced.
class IdempotencyKey {
  public:
    static constexpr const char* kHeaderName = "Idempotency-Key";

    IdempotencyKey(DigestFactory& digests, std::string_view dealerId);

    void addDocumentBytes(std::string_view bytes);
    // The 64 hexadecimal digits; taken once, after the whole document.
    std::string digits();
    // The header's value: the digits as a quoted string, the form the header's definition
    // gives it ("a structured field string").
    std::string headerValue();

  private:
    std::unique_ptr<Sha256> hash_;
};

}  // namespace trv
