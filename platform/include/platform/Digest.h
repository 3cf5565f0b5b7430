#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace trv {

// A SHA-256 fed piece by piece, so a document can be hashed as it is produced or sent
// without ever being whole in memory. Failures of the system's hash service are thrown as a
// Failure.
class Sha256 {
  public:
    virtual ~Sha256() = default;

    // Adds the next bytes; the pieces count as if they were one run of bytes.
    virtual void update(std::string_view bytes) = 0;
    // The digest of everything added, as 64 lowercase hexadecimal digits. Adding bytes after
    // this is a failure.
    virtual std::string hexDigest() = 0;
};

class DigestFactory {
  public:
    virtual ~DigestFactory() = default;

    virtual std::unique_ptr<Sha256> createSha256() = 0;
};

}  // namespace trv
