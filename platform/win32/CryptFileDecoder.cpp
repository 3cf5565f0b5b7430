#include "CryptFileDecoder.h"

#include <windows.h>
// After windows.h, which they build on:
#include <wincrypt.h>

#include <string>

#include "platform/Failure.h"

namespace trv::win32 {
namespace {

constexpr const char* kSource = "FileDecoder";

bool IsBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

[[noreturn]] void Refuse(const std::string& why, const std::string& destination) {
    throw Failure(error::kInvalidProcedureCall, kSource,
                  "The encoded text for " + destination + " is not base64: " + why);
}

// The letters and padding without the blanks and line breaks between them. The system's
// decoder is lenient in places (it stops at some characters without a word), so the text
// is checked here first.
std::string SignificantCharacters(const std::string& encoded, const std::string& destination) {
    std::string letters;
    letters.reserve(encoded.size());
    std::size_t padding = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
        } else if (!IsBase64Letter(c) || padding > 0) {
            Refuse("unexpected character at position " + std::to_string(i + 1), destination);
        }
        letters += c;
    }
    if (letters.size() % 4 != 0 || padding > 2) Refuse("the text is truncated", destination);
    return letters;
}

class CryptFileDecoder final : public FileDecoder {
  public:
    explicit CryptFileDecoder(FileSystem& files) : files_(files) {}

    void decode(const std::string& encoded, const std::string& destinationPath) override {
        files_.writeFileDurably(destinationPath, decodeBytes(encoded, destinationPath));
    }

    std::string decodeBytes(const std::string& encoded,
                            const std::string& destinationPath) override {
        const std::string letters = SignificantCharacters(encoded, destinationPath);
        std::string bytes;
        if (!letters.empty()) {
            if (letters.size() > 0xFFFFFFF0u) Refuse("the text is too long", destinationPath);
            const auto length = static_cast<DWORD>(letters.size());
            DWORD size = 0;
            if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64, nullptr, &size,
                                      nullptr, nullptr)) {
                Refuse("the text cannot be decoded", destinationPath);
            }
            bytes.resize(size);
            if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64,
                                      reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr,
                                      nullptr)) {
                Refuse("the text cannot be decoded", destinationPath);
            }
            bytes.resize(size);
        }
        return bytes;
    }

  private:
    FileSystem& files_;
};

}  // namespace

std::unique_ptr<FileDecoder> CryptFileDecoderFactory::create() {
    return std::make_unique<CryptFileDecoder>(files_);
}

}  // namespace trv::win32
