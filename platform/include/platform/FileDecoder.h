#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace trv {

// One file's encoded text decoded while it arrives: the bytes go to a sink (the file a batch
// has started) as they come. Throws the decoder's Failure when the text cannot be decoded.
class DecodingStream {
  public:
    virtual ~DecodingStream() = default;

    virtual void add(std::string_view encoded) = 0;
    // The text is complete; one cut short fails here.
    virtual void finish() = 0;
};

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
    // Decodes a text that arrives in pieces into `into` (the file a batch has started last);
    // `destinationPath` names the file in a failure. The default holds the text and decodes
    // it whole at its end.
    virtual std::unique_ptr<DecodingStream> startDecoding(ByteSink& into,
                                                          const std::string& destinationPath);
};

// Decodes the whole text at its end, with FileDecoder::decodeBytes.
class DecodingWhole final : public DecodingStream {
  public:
    DecodingWhole(FileDecoder& decoder, ByteSink& into, std::string destinationPath)
        : decoder_(decoder), into_(into), destinationPath_(std::move(destinationPath)) {}
    void add(std::string_view encoded) override { encoded_.append(encoded); }
    void finish() override { into_.write(decoder_.decodeBytes(encoded_, destinationPath_)); }

  private:
    FileDecoder& decoder_;
    ByteSink& into_;
    std::string destinationPath_;
    std::string encoded_;
};

inline std::unique_ptr<DecodingStream> FileDecoder::startDecoding(
    ByteSink& into, const std::string& destinationPath) {
    return std::make_unique<DecodingWhole>(*this, into, destinationPath);
}

class FileDecoderFactory {
  public:
    virtual ~FileDecoderFactory() = default;

    // Nothing when no decoder can be created.
    virtual std::unique_ptr<FileDecoder> create() = 0;
};

}  // namespace trv
