#include "CryptFileDecoder.h"

#include <windows.h>
// After windows.h, which they build on:
#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "shared/Base64Letters.h"

namespace trv::win32 {
namespace {

// Checked base64 letters (a whole number of groups of four, or the text's last ones) as the
// bytes they stand for, decoded by the system in one call.
std::string DecodeLetters(std::string_view letters, const std::string& destinationPath) {
    std::string bytes;
    if (letters.empty()) return bytes;
    if (letters.size() > 0xFFFFFFF0u) RefuseBase64("the text is too long", destinationPath);
    const auto length = static_cast<DWORD>(letters.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr)) {
        RefuseBase64("the text cannot be decoded", destinationPath);
    }
    bytes.resize(size);
    if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr)) {
        RefuseBase64("the text cannot be decoded", destinationPath);
    }
    bytes.resize(size);
    return bytes;
}

// A text decoded while it arrives: each piece's whole groups of four letters at once, the
// letters of a group the piece cuts held for the next one.
class CryptDecodingStream final : public DecodingStream {
  public:
    CryptDecodingStream(ByteSink& into, const std::string& destinationPath)
        : into_(into), letters_(destinationPath), destinationPath_(destinationPath) {}

    void add(std::string_view encoded) override {
        std::string_view letters = letters_.lettersOf(encoded);
        if (!held_.empty()) {
            const std::size_t completing = std::min(letters.size(), 4 - held_.size());
            held_.append(letters.substr(0, completing));
            letters.remove_prefix(completing);
            if (held_.size() < 4) return;
            write(held_);
            held_.clear();
        }
        const std::size_t whole = letters.size() - letters.size() % 4;
        write(letters.substr(0, whole));
        held_.assign(letters.substr(whole));
    }

    void finish() override {
        letters_.checkComplete();
        write(held_);
        held_.clear();
    }

  private:
    void write(std::string_view letters) {
        if (!letters.empty()) into_.write(DecodeLetters(letters, destinationPath_));
    }

    ByteSink& into_;
    Base64LetterStream letters_;
    std::string destinationPath_;
    std::string held_;  // the letters of a group the last piece cut
};

class CryptFileDecoder final : public FileDecoder {
  public:
    explicit CryptFileDecoder(FileSystem& files) : files_(files) {}

    void decode(const std::string& encoded, const std::string& destinationPath) override {
        // Decoding runs to its end before the file system is called, so a text that makes it throw
        // never reaches the write.
        files_.writeFileDurably(destinationPath, decodeBytes(encoded, destinationPath));
    }

    std::string decodeBytes(const std::string& encoded,
                            const std::string& destinationPath) override {
        // The letters of the whole text at once: the system decodes them in one call.
        Base64Letters check(encoded, destinationPath);
        const std::string_view letters = check.next(encoded.size());
        check.checkComplete();
        return DecodeLetters(letters, destinationPath);
    }

    std::unique_ptr<DecodingStream> startDecoding(ByteSink& into,
                                                  const std::string& destinationPath) override {
        return std::make_unique<CryptDecodingStream>(into, destinationPath);
    }

  private:
    FileSystem& files_;
};

}  // namespace

std::unique_ptr<FileDecoder> CryptFileDecoderFactory::create() {
    return std::make_unique<CryptFileDecoder>(files_);
}

}  // namespace trv::win32
