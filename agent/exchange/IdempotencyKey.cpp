#include "IdempotencyKey.h"

namespace trv {

IdempotencyKey::IdempotencyKey(DigestFactory& digests, std::string_view dealerId)
    : hash_(digests.createSha256()) {
    hash_->update(dealerId);
    // A dealer identifier never holds a NUL, so the separator marks where it ends and no other
    // dealer and document can run together into the same bytes.
    hash_->update(std::string_view("\0", 1));
}

void IdempotencyKey::addDocumentBytes(std::string_view bytes) {
    hash_->update(bytes);
}

std::string IdempotencyKey::digits() {
    return hash_->hexDigest();
}

std::string IdempotencyKey::headerValue() {
    // Appended rather than concatenated: GCC 12 warns falsely at -O3 about a literal put
    // before a string.
    std::string value = digits();
    value.insert(value.begin(), '"');
    value.push_back('"');
    return value;
}

}  // namespace trv
