#include "Base64FileDecoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <string_view>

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

// Gathers the encoded letters and padding without the blanks and line breaks between them,
// a slice at a time, checking each character on the way: OpenSSL takes some characters
// outside the alphabet as an end of data and would stop early without a word. Only one
// slice of letters is held at a time, so a large file is not held as text twice.
class SignificantCharacters {
  public:
    SignificantCharacters(std::string_view encoded, const std::string& destination)
        : encoded_(encoded), destination_(destination) {}

    // The next slice of letters; empty once the text is used up.
    std::string_view next(std::size_t sliceLength) {
        slice_.clear();
        while (at_ < encoded_.size() && slice_.size() < sliceLength) {
            const char c = encoded_[at_++];
            if (IsIgnored(c)) continue;
            if (c == '=') {
                ++padding_;
            } else if (!IsBase64Letter(c) || padding_ > 0) {
                Refuse("unexpected character at position " + std::to_string(at_), destination_);
            }
            slice_ += c;
            ++count_;
        }
        return slice_;
    }

    // Called after the last slice: a text cut short is refused.
    void checkComplete() const {
        if (count_ % 4 != 0 || padding_ > 2) Refuse("the text is truncated", destination_);
    }

    std::size_t upperBoundOfLetters() const { return encoded_.size(); }

  private:
    std::string_view encoded_;
    const std::string& destination_;
    std::size_t at_ = 0;
    std::size_t count_ = 0;
    std::size_t padding_ = 0;
    std::string slice_;
};

class Base64FileDecoder final : public FileDecoder {
  public:
    explicit Base64FileDecoder(FileSystem& files) : files_(files) {}

    void decode(const std::string& encoded, const std::string& destinationPath) override {
        files_.writeFileDurably(destinationPath, decodeBytes(encoded, destinationPath));
    }

    std::string decodeBytes(const std::string& encoded,
                            const std::string& destinationPath) override {
        std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(
            EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
        if (!context) throw Failure(7, kSource, "Out of memory");
        EVP_DecodeInit(context.get());

        SignificantCharacters letters(encoded, destinationPath);
        // Three bytes for every four letters at most, and OpenSSL's slack at the end.
        std::string bytes(letters.upperBoundOfLetters() / 4 * 3 + 3, '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        std::size_t written = 0;
        // In slices, so that a file of any size fits OpenSSL's int lengths.
        constexpr std::size_t kSlice = 1 << 20;
        for (std::string_view slice = letters.next(kSlice); !slice.empty();
             slice = letters.next(kSlice)) {
            int decoded = 0;
            if (EVP_DecodeUpdate(context.get(), out + written, &decoded,
                                 reinterpret_cast<const unsigned char*>(slice.data()),
                                 static_cast<int>(slice.size())) < 0) {
                Refuse("the text cannot be decoded", destinationPath);
            }
            written += static_cast<std::size_t>(decoded);
        }
        letters.checkComplete();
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
