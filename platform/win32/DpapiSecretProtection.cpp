/*
 * Seals a secret with the Windows data protection functions and opens it again. protect encrypts,
 * then writes the blob as base64 without line breaks; unprotect takes the same steps backwards.
 * Both pass the same entropy, without which a blob does not open, so changing kEntropy makes every
 * text stored earlier unreadable. Blobs the system allocates are held in SystemBlob, which wipes
 * and frees them on every way out, exceptions included.
 */
#include "DpapiSecretProtection.h"

#include <windows.h>
// After windows.h, which they build on:
#include <dpapi.h>
#include <wincrypt.h>

#include <limits>
#include <vector>

#include "Win32Errors.h"
#include "platform/Failure.h"

namespace trv::win32 {
namespace {

// Mixed into every protection, so that a blob another program protected for the same user
// does not unprotect here, nor ours there. It is not a secret.
constexpr char kEntropy[] = "Parcelon service account";

// Borrows the bytes without copying them, so they must outlive the blob. The size is cut to 32
// bits, which is why callers check it first. The const is cast away only because DATA_BLOB has no
// read-only form.
DATA_BLOB BlobOf(const void* bytes, std::size_t size) {
    return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(bytes))};
}

// Frees a blob the system allocated, wiping it first: it may hold the secret.
class SystemBlob {
  public:
    SystemBlob() = default;
    SystemBlob(const SystemBlob&) = delete;
    SystemBlob& operator=(const SystemBlob&) = delete;
    ~SystemBlob() {
        // The pointer stays null when the system call failed before it allocated anything.
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }

    DATA_BLOB blob{};
};

// Call this straight after the failed system call, since a later one may replace the last error.
[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw Failure(error::kApplicationDefined, source,
                  what + ": " + SystemErrorText(GetLastError()));
}

}  // namespace

std::string DpapiSecretProtection::protect(const std::string& secret) const {
    if (secret.size() > std::numeric_limits<DWORD>::max() / 2) {
        throw Failure(error::kInvalidProcedureCall, failureSource_, "The secret is too long");
    }
    DATA_BLOB clear = BlobOf(secret.data(), secret.size());
    // The terminating NUL is not part of the entropy; unprotect must leave it out too.
    DATA_BLOB entropy = BlobOf(kEntropy, sizeof kEntropy - 1);
    SystemBlob sealed;
    // With the UI forbidden, a call that would need to prompt fails instead of waiting for a user.
    if (!CryptProtectData(&clear, L"Parcelon service account", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob)) {
        Fail(failureSource_, "The password cannot be protected");
    }
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    // Asked without a buffer, the call counts the terminating NUL: 8 characters of base64 give a
    // length of 9, and the second call then sets it to 8.
    if (!CryptBinaryToStringA(sealed.blob.pbData, sealed.blob.cbData, flags, nullptr, &length)) {
        Fail(failureSource_, "The protected password cannot be written as text");
    }
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(sealed.blob.pbData, sealed.blob.cbData, flags, text.data(),
                              &length)) {
        Fail(failureSource_, "The protected password cannot be written as text");
    }
    text.resize(length);  // the second call counts without the terminating NUL
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string DpapiSecretProtection::unprotect(const std::string& protectedText) const {
    // Text that is not base64 is reported as an invalid call, while a well-formed blob the system
    // will not open goes through Fail with the system's own error.
    auto refuse = [&] {
        throw Failure(error::kInvalidProcedureCall, failureSource_,
                      "The protected password is not a protected password's text");
    };
    // Empty text must stop here, because the decoder takes a length of 0 to mean a NUL-terminated
    // string.
    if (protectedText.empty() || protectedText.size() > std::numeric_limits<DWORD>::max() / 2) {
        refuse();
    }
    const auto textLength = static_cast<DWORD>(protectedText.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(protectedText.data(), textLength, CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr)) {
        refuse();
    }
    std::vector<BYTE> sealedBytes(size);
    if (!CryptStringToBinaryA(protectedText.data(), textLength, CRYPT_STRING_BASE64,
                              sealedBytes.data(), &size, nullptr, nullptr)) {
        refuse();
    }
    DATA_BLOB sealed = BlobOf(sealedBytes.data(), size);
    DATA_BLOB entropy = BlobOf(kEntropy, sizeof kEntropy - 1);
    SystemBlob clear;
    if (!CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &clear.blob)) {
        Fail(failureSource_,
             "The password cannot be unprotected (it was protected for another user or "
             "computer, or it is damaged)");
    }
    // Copied by length, so a secret with NUL bytes inside comes back whole; the system's copy is
    // wiped afterwards, when clear goes out of scope.
    return std::string(reinterpret_cast<const char*>(clear.blob.pbData), clear.blob.cbData);
}

}  // namespace trv::win32
