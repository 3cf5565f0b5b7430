/*
 * Runs the dealer id, a separator and the document's bytes through one SHA-256, so how the
 * document is cut into pieces does not change the key.
 */
#include "IdempotencyKey.h"

namespace trv::agent {

IdempotencyKey::IdempotencyKey(DigestFactory& digests, std::string_view dealerId)
    : hash_(digests.createSha256()) {
    hash_->update(dealerId);
    hash_->update(std::string_view(&wire::kKeySeparator, 1));
}

void IdempotencyKey::addDocumentBytes(std::string_view bytes) {
    hash_->update(bytes);
}

std::string IdempotencyKey::digits() {
    return hash_->hexDigest();
}

std::string IdempotencyKey::headerValue() {
    return wire::IdempotencyKeyHeaderValue(digits());
}

}  // namespace trv::agent
