/*
 * Turns base64 text into bytes with the Windows crypt32 functions, and on request writes them to a
 * file. Both entry points share decodeBytes, which first passes the text through Base64Letters and
 * then has the system decode the letters in one piece. The destination path serves decodeBytes
 * only for its refusals.
 */
#include "CryptFileDecoder.h"

#include <windows.h>
// After windows.h, which they build on:
#include <wincrypt.h>

#include <string>
#include <string_view>

#include "shared/Base64Letters.h"

namespace trv::win32 {
namespace {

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
        std::string bytes;
        // A length of 0 would tell CryptStringToBinaryA to look for a terminating NUL, which a
        // string_view need not have; no letters simply give no bytes.
        if (!letters.empty()) {
            if (letters.size() > 0xFFFFFFF0u) RefuseBase64("the text is too long", destinationPath);
            const auto length = static_cast<DWORD>(letters.size());
            DWORD size = 0;
            // Without a buffer the call only reports the size needed.
            if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64, nullptr, &size,
                                      nullptr, nullptr)) {
                RefuseBase64("the text cannot be decoded", destinationPath);
            }
            bytes.resize(size);
            if (!CryptStringToBinaryA(letters.data(), length, CRYPT_STRING_BASE64,
                                      reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr,
                                      nullptr)) {
                RefuseBase64("the text cannot be decoded", destinationPath);
            }
            // The second call sets size to the bytes it wrote.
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
