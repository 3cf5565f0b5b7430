#pragma once

#include <memory>

#include "platform/FileDecoder.h"
#include "platform/FileSystem.h"

namespace trv::win32 {

// Base64 file decoder on the system's CryptStringToBinaryA: line breaks and blanks in the
// encoded text are ignored, any other character outside the alphabet is refused. The
// decoded file is written durably through the file system.
class CryptFileDecoderFactory final : public FileDecoderFactory {
  public:
    explicit CryptFileDecoderFactory(FileSystem& files) : files_(files) {}

    std::unique_ptr<FileDecoder> create() override;

  private:
    FileSystem& files_;
};

}  // namespace trv::win32
