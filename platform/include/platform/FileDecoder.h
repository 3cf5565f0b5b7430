#pragma once

#include <memory>
#include <string>

namespace trv {

// Turns a downloaded file's encoded text into the file itself.
class FileDecoder {
  public:
    virtual ~FileDecoder() = default;

    // Decodes `encoded` and stores the bytes at `destinationPath`, replacing a file of that
    // name. The file appears complete or not at all. Throws a Failure when the text cannot
    // be decoded or the file cannot be written.
    virtual void decode(const std::string& encoded, const std::string& destinationPath) = 0;
    // The decoded bytes without storing them, for a caller that stores several files at once;
    // `destinationPath` only names the file in a failure.
    virtual std::string decodeBytes(const std::string& encoded,
                                    const std::string& destinationPath) = 0;
};

class FileDecoderFactory {
  public:
    virtual ~FileDecoderFactory() = default;

    // Nothing when no decoder can be created.
    virtual std::unique_ptr<FileDecoder> create() = 0;
};

}  // namespace trv
