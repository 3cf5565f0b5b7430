#include "Base64FileDecoder.h"

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "platform/Failure.h"
#include "shared/Base64Letters.h"

namespace trv::posix {
namespace {

constexpr const char* kSource = "FileDecoder";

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
        if (!context) throw Failure(error::kOutOfMemory, kSource, "Out of memory");
        EVP_DecodeInit(context.get());

        Base64Letters letters(encoded, destinationPath);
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
                RefuseBase64("the text cannot be decoded", destinationPath);
            }
            written += static_cast<std::size_t>(decoded);
        }
        letters.checkComplete();
        int last = 0;
        if (EVP_DecodeFinal(context.get(), out + written, &last) < 0) {
            RefuseBase64("the text is truncated", destinationPath);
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
