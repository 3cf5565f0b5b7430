#include "Base64FileDecoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "platform/Failure.h"

namespace trv::posix {
namespace {

constexpr const char* kSource = "FileDecoder";

bool IsBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

[[noreturn]] void Refuse(const std::string& why, const std::string& destination) {
    throw Failure(error::kInvalidProcedureCall, kSource,
                  "The encoded text for " + destination + " is not base64: " + why);
}

// The encoded letters and padding without the blanks and line breaks between them. OpenSSL
// takes some characters outside the alphabet as an end of data and would stop early
// without a word, so the text is checked here first.
std::string SignificantCharacters(const std::string& encoded, const std::string& destination) {
    std::string letters;
    letters.reserve(encoded.size());
    std::size_t padding = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (IsIgnored(c)) continue;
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

class Base64FileDecoder final : public FileDecoder {
  public:
    explicit Base64FileDecoder(FileSystem& files) : files_(files) {}

    void decode(const std::string& encoded, const std::string& destinationPath) override {
        files_.writeFileDurably(destinationPath, decodeBytes(encoded, destinationPath));
    }

    std::string decodeBytes(const std::string& encoded,
                            const std::string& destinationPath) override {
        const std::string letters = SignificantCharacters(encoded, destinationPath);
        std::string bytes(letters.size() / 4 * 3 + 3, '\0');

        std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(
            EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
        if (!context) throw Failure(7, kSource, "Out of memory");
        EVP_DecodeInit(context.get());
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        std::size_t written = 0;
        // In slices, so that a file of any size fits OpenSSL's int lengths.
        constexpr std::size_t kSlice = 1 << 20;
        for (std::size_t at = 0; at < letters.size(); at += kSlice) {
            const std::size_t length = std::min(kSlice, letters.size() - at);
            int decoded = 0;
            if (EVP_DecodeUpdate(context.get(), out + written, &decoded,
                                 reinterpret_cast<const unsigned char*>(letters.data() + at),
                                 static_cast<int>(length)) < 0) {
                Refuse("the text cannot be decoded", destinationPath);
            }
            written += static_cast<std::size_t>(decoded);
        }
        int last = 0;
        if (EVP_DecodeFinal(context.get(), out + written, &last) < 0) {
            Refuse("the text is truncated", destinationPath);
        }
        bytes.resize(written + static_cast<std::size_t>(last));
        return bytes;
    }

  private:
    FileSystem& files_;
};

}  // namespace

std::unique_ptr<FileDecoder> Base64FileDecoderFactory::create() {
    return std::make_unique<Base64FileDecoder>(files_);
}

}  // namespace trv::posix
