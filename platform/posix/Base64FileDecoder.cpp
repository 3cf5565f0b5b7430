#include "Base64FileDecoder.h"

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "platform/Failure.h"
#include "shared/Base64Letters.h"

namespace trv::posix {
namespace {

constexpr const char* kSource = "FileDecoder";

using EncodeContext = std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)>;

EncodeContext NewDecodeContext() {
    EncodeContext context(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
    if (!context) throw Failure(error::kOutOfMemory, kSource, "Out of memory");
    EVP_DecodeInit(context.get());
    return context;
}

// In slices, so that a file of any size fits OpenSSL's int lengths.
constexpr std::size_t kSlice = 1 << 20;

// Decodes the letters of one slice into `out`, which has room for them; returns the bytes.
std::size_t DecodeSlice(EVP_ENCODE_CTX& context, std::string_view letters, unsigned char* out,
                        const std::string& destinationPath) {
    int decoded = 0;
    if (EVP_DecodeUpdate(&context, out, &decoded,
                         reinterpret_cast<const unsigned char*>(letters.data()),
                         static_cast<int>(letters.size())) < 0) {
        RefuseBase64("the text cannot be decoded", destinationPath);
    }
    return static_cast<std::size_t>(decoded);
}

// A file's text decoded while it arrives, each piece's bytes written as soon as they are
// decoded.
class Base64DecodingStream final : public DecodingStream {
  public:
    Base64DecodingStream(ByteSink& into, std::string destinationPath)
        : into_(into),
          destinationPath_(std::move(destinationPath)),
          context_(NewDecodeContext()),
          letters_(destinationPath_) {}

    void add(std::string_view encoded) override {
        while (!encoded.empty()) {
            const std::string_view piece = encoded.substr(0, kSlice);
            encoded.remove_prefix(piece.size());
            const std::string_view letters = letters_.lettersOf(piece);
            // Three bytes for every four letters at most, and OpenSSL's slack of a block.
            bytes_.resize(letters.size() / 4 * 3 + 3 + 80);
            auto* out = reinterpret_cast<unsigned char*>(bytes_.data());
            into_.write({bytes_.data(), DecodeSlice(*context_, letters, out, destinationPath_)});
        }
    }

    void finish() override {
        letters_.checkComplete();
        unsigned char last[80];
        int length = 0;
        if (EVP_DecodeFinal(context_.get(), last, &length) < 0)
            RefuseBase64("the text is truncated", destinationPath_);
        into_.write({reinterpret_cast<const char*>(last), static_cast<std::size_t>(length)});
    }

  private:
    ByteSink& into_;
    std::string destinationPath_;
    EncodeContext context_;
    Base64LetterStream letters_;
    std::string bytes_;
};

class Base64FileDecoder final : public FileDecoder {
  public:
    explicit Base64FileDecoder(FileSystem& files) : files_(files) {}

    void decode(const std::string& encoded, const std::string& destinationPath) override {
        files_.writeFileDurably(destinationPath, decodeBytes(encoded, destinationPath));
    }

    std::string decodeBytes(const std::string& encoded,
                            const std::string& destinationPath) override {
        EncodeContext context = NewDecodeContext();

        Base64Letters letters(encoded, destinationPath);
        // Three bytes for every four letters at most, and OpenSSL's slack at the end.
        std::string bytes(letters.upperBoundOfLetters() / 4 * 3 + 3, '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        std::size_t written = 0;
        for (std::string_view slice = letters.next(kSlice); !slice.empty();
             slice = letters.next(kSlice)) {
            written += DecodeSlice(*context, slice, out + written, destinationPath);
        }
        letters.checkComplete();
        int last = 0;
        if (EVP_DecodeFinal(context.get(), out + written, &last) < 0) {
            RefuseBase64("the text is truncated", destinationPath);
        }
        bytes.resize(written + static_cast<std::size_t>(last));
        return bytes;
    }

    std::unique_ptr<DecodingStream> startDecoding(ByteSink& into,
                                                  const std::string& destinationPath) override {
        return std::make_unique<Base64DecodingStream>(into, destinationPath);
    }

  private:
    FileSystem& files_;
};

}  // namespace

std::unique_ptr<FileDecoder> Base64FileDecoderFactory::create() {
    return std::make_unique<Base64FileDecoder>(files_);
}

}  // namespace trv::posix
