#pragma once

#include <memory>

#include "platform/FileDecoder.h"
#include "platform/FileSystem.h"

namespace trv::posix {

// Base64 (RFC 2045) file decoder on OpenSSL: line breaks and blanks in the encoded text are
// ignored, any other character outside the alphabet is refused. The decoded file is written
// durably through the file system.
class Base64FileDecoderFactory final : public FileDecoderFactory {
  public:
    explicit Base64FileDecoderFactory(FileSystem& files) : files_(files) {}

    std::unique_ptr<FileDecoder> create() override;

  private:
    FileSystem& files_;
};

}  // namespace trv::posix
