#include "WinHttpErrors.h"

// After windows.h, which it builds on:
#include <winhttp.h>

#include "Win32Text.h"
#include "platform/Failure.h"
#include "shared/InternetCodes.h"

namespace trv::win32 {

// The numbers the Linux build reports for the same failures are these codes' own.
static_assert(internet::kTimeout == ERROR_WINHTTP_TIMEOUT);
static_assert(internet::kInternalError == ERROR_WINHTTP_INTERNAL_ERROR);
static_assert(internet::kInvalidUrl == ERROR_WINHTTP_INVALID_URL);
static_assert(internet::kNameNotResolved == ERROR_WINHTTP_NAME_NOT_RESOLVED);
static_assert(internet::kCannotConnect == ERROR_WINHTTP_CANNOT_CONNECT);
static_assert(internet::kConnectionError == ERROR_WINHTTP_CONNECTION_ERROR);
static_assert(internet::kCertificateDateInvalid == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID);
static_assert(internet::kCertificateNameInvalid == ERROR_WINHTTP_SECURE_CERT_CN_INVALID);
static_assert(internet::kInvalidAuthority == ERROR_WINHTTP_SECURE_INVALID_CA);
static_assert(internet::kInvalidServerResponse == ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
static_assert(internet::kRedirectFailed == ERROR_WINHTTP_REDIRECT_FAILED);
static_assert(internet::kCertificateRevoked == ERROR_WINHTTP_SECURE_CERT_REVOKED);
static_assert(internet::kSecureFailure == ERROR_WINHTTP_SECURE_FAILURE);
static_assert(internet::kHeaderSizeOverflow == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);

std::int32_t FailureNumber(DWORD code) {
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) return error::kOutOfMemory;
    return internet::FailureNumber(code);
}

std::string ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0,
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (!text.empty()) return Narrow(text);
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "The operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "The server name or address could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "A connection with the server could not be established";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "The connection with the server was terminated abnormally";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "The server response could not be parsed";
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "The URL is invalid";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "The redirection failed because either the scheme changed or there were too "
                   "many redirects";
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
            return "The header of the server's answer is too large";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return "The server's certificate has expired or is not yet valid";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return "The server's certificate names another host";
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return "The server's certificate was issued by an authority that is not trusted";
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "The server's certificate has been revoked";
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
            return "Whether the server's certificate was revoked could not be checked";
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
            return "The server's certificate is invalid";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return "An error occurred in the secure channel support";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "A security error occurred";
        default:
            return "WinHTTP error " + std::to_string(code);
    }
}

DWORD WinHttpCode(DWORD code) {
    switch (code) {
        case WSAETIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case WSAECONNREFUSED:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return ERROR_WINHTTP_CONNECTION_ERROR;
        default:
            return code;
    }
}

DWORD SecureFailureCode(DWORD code, DWORD statusFlags) {
    if (code != ERROR_WINHTTP_SECURE_FAILURE) return code;
    struct Check {
        DWORD flag;
        DWORD code;
    };
    constexpr Check kChecks[] = {
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, ERROR_WINHTTP_SECURE_INVALID_CA},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, ERROR_WINHTTP_SECURE_CERT_REVOKED},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, ERROR_WINHTTP_SECURE_CERT_REV_FAILED},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, ERROR_WINHTTP_SECURE_INVALID_CERT},
        {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, ERROR_WINHTTP_SECURE_CHANNEL_ERROR},
    };
    for (const Check& check : kChecks) {
        if (statusFlags & check.flag) return check.code;
    }
    return code;
}

}  // namespace trv::win32
