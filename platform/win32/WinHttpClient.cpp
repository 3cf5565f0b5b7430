#include "WinHttpClient.h"

#include <windows.h>
// After windows.h, which they build on:
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Win32Codec.h"
#include "Win32Text.h"
#include "platform/Failure.h"
#include "shared/RequestHeaders.h"

namespace trv::win32 {
namespace {

constexpr const char* kSource = "WinHTTP";

// WinHTTP's codes share their numbers with the older Internet API; a failure carries them
// as the HRESULT the programs have always reported for them.
std::int32_t FailureNumber(DWORD code) {
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) return 7;
    return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}

// WinHTTP's own message table, with a text of ours for the common codes where the system
// has none.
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
        default:
            return "WinHTTP error " + std::to_string(code);
    }
}

// Some WinHTTP versions hand a socket's own code through; they mean the same failures.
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

[[noreturn]] void Fail(DWORD systemCode) {
    const DWORD code = WinHttpCode(systemCode);
    throw Failure(FailureNumber(code), kSource, ErrorText(code));
}

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1"), or "".
std::string CharsetOf(std::string_view contentType) {
    for (std::size_t at = contentType.find(';'); at != std::string_view::npos;
         at = contentType.find(';', at + 1)) {
        std::string_view parameter = contentType.substr(at + 1);
        while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t'))
            parameter.remove_prefix(1);
        if (!StartsWithIgnoringCase(parameter, "charset=")) continue;
        parameter.remove_prefix(8);
        parameter = parameter.substr(0, parameter.find_first_of("; \t"));
        if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"')
            parameter = parameter.substr(1, parameter.size() - 2);
        return std::string(parameter);
    }
    return "";
}

// The body decoded from its charset; a charset the system does not know leaves the bytes
// as they are (read as UTF-8, like an answer that names none).
std::string DecodeBody(const std::string& bytes, const std::string& charset) {
    const unsigned codePage = charset.empty() ? CP_UTF8 : CodePageNumber(charset);
    if (codePage == 0 || codePage == CP_UTF8 || bytes.empty() || !IsValidCodePage(codePage))
        return bytes;
    const int length =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
    return Narrow(wide);
}

// A header WinHTTP parsed from the answer, or "" when the answer has none.
std::wstring QueryHeader(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return L"";
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return L"";
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The status line as received: WinHTTP's raw headers start with it.
std::wstring StatusLine(HINTERNET request) {
    std::wstring raw = QueryHeader(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
    return raw.substr(0, raw.find(L"\r\n"));
}

// The reason phrase is everything after the code and one blank, blanks included.
std::string ReasonPhrase(HINTERNET request) {
    std::wstring line = StatusLine(request);
    auto blank = line.find(L' ');
    if (blank == std::wstring::npos) return Narrow(QueryHeader(request, WINHTTP_QUERY_STATUS_TEXT));
    auto reason = line.find(L' ', blank + 1);
    return reason == std::wstring::npos ? "" : Narrow(line.substr(reason + 1));
}

// The strongest scheme the server offers that WinHTTP can answer with an explicit account.
DWORD ChosenScheme(DWORD offered) {
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                         WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
        if (offered & scheme) return scheme;
    }
    return 0;
}

int Milliseconds(std::chrono::seconds seconds) {
    return static_cast<int>(std::clamp<std::int64_t>(seconds.count(), 1, 2'000'000) * 1000);
}

// The declared length of the body, when the answer declares one and sends it as it is.
std::optional<std::uint64_t> DeclaredLength(HINTERNET request) {
    if (!QueryHeader(request, WINHTTP_QUERY_TRANSFER_ENCODING).empty()) return std::nullopt;
    const std::wstring value = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (value.empty() || value.find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    return std::stoull(value);
}

class WinHttpClient final : public HttpClient {
  public:
    WinHttpClient(InternetHandle session, const HttpTimeouts& timeouts,
                  unsigned long& learnedScheme)
        : session_(std::move(session)), timeouts_(timeouts), learnedScheme_(learnedScheme) {}

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override;
    void setRequestHeader(const std::string& name, const std::string& value) override {
        headers_.set(name, value, kSource);
    }
    void send(std::string_view body) override;

    int status() const override { return status_; }
    std::string statusText() const override { return reason_; }
    std::string responseText() const override { return DecodeBody(body_, charset_); }

  private:
    bool answerChallenge(HINTERNET request);
    void readAnswer(HINTERNET request);

    InternetHandle session_;
    HttpTimeouts timeouts_;
    unsigned long& learnedScheme_;
    bool basicAlone_ = false;  // the last challenge offered Basic and nothing else
    std::wstring method_, host_, target_, user_, password_;
    INTERNET_PORT port_ = 0;
    bool secure_ = false;
    bool opened_ = false;
    RequestHeaders headers_;

    int status_ = 0;
    std::string reason_, body_, charset_;
};

void WinHttpClient::open(const std::string& method, const std::string& url, const std::string& user,
                         const std::string& password) {
    opened_ = false;
    headers_.clear();
    status_ = 0;
    reason_.clear();
    body_.clear();
    charset_.clear();

    std::wstring address = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) Fail(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    host_.assign(parts.lpszHostName, parts.dwHostNameLength);
    target_.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target_.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target_.empty()) target_ = L"/";
    port_ = parts.nPort;
    secure_ = parts.nScheme == INTERNET_SCHEME_HTTPS;
    method_ = Widen(method);
    user_ = Widen(user);
    password_ = Widen(password);
    opened_ = true;
}

// A 401 is answered once with the service account; a server that refuses it again gets
// its 401 through to the caller, as any other answer.
bool WinHttpClient::answerChallenge(HINTERNET request) {
    if (status_ != HTTP_STATUS_DENIED || user_.empty()) return false;
    DWORD offered = 0, first = 0, target = 0;
    if (!WinHttpQueryAuthSchemes(request, &offered, &first, &target)) return false;
    const DWORD scheme = ChosenScheme(offered);
    if (scheme == 0) return false;
    basicAlone_ = offered == WINHTTP_AUTH_SCHEME_BASIC;
    return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, scheme, user_.c_str(),
                                 password_.c_str(), nullptr);
}

void WinHttpClient::readAnswer(HINTERNET request) {
    DWORD code = 0, size = sizeof code;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
        Fail(GetLastError());
    }
    status_ = static_cast<int>(code);
    reason_ = ReasonPhrase(request);
    charset_ = CharsetOf(Narrow(QueryHeader(request, WINHTTP_QUERY_CONTENT_TYPE)));
}

void WinHttpClient::send(std::string_view body) {
    if (!opened_)
        throw Failure(error::kInvalidProcedureCall, kSource, "The request was not opened");
    status_ = 0;
    reason_.clear();
    body_.clear();
    charset_.clear();

    InternetHandle connection(WinHttpConnect(session_.get(), host_.c_str(), port_, 0));
    if (!connection) Fail(GetLastError());
    InternetHandle request(WinHttpOpenRequest(
        connection.get(), method_.c_str(), target_.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, secure_ ? WINHTTP_FLAG_SECURE : 0));
    if (!request) Fail(GetLastError());
    // Name look-up and connection within the connect time; after that, a stall in either
    // direction for the stall time gives up, the wait for the answer's head included.
    const int connect = Milliseconds(timeouts_.connect);
    DWORD stall = static_cast<DWORD>(Milliseconds(timeouts_.stall));
    WinHttpSetTimeouts(request.get(), connect, connect, static_cast<int>(stall),
                       static_cast<int>(stall));
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &stall, sizeof stall);
    // A redirection is an answer like any other: the caller sees it as it came.
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                     sizeof noRedirects);

    // The caller's headers belong to the request handle, so a second round after a challenge
    // carries them once, as the first did.
    for (const std::string& line : headers_.lines()) {
        if (!WinHttpAddRequestHeaders(request.get(), Widen(line).c_str(), static_cast<DWORD>(-1L),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            Fail(GetLastError());
        }
    }

    // The body is plain UTF-8 text.
    const wchar_t* headers = method_ == L"GET" ? WINHTTP_NO_ADDITIONAL_HEADERS
                                               : L"Content-Type: text/plain; charset=UTF-8";
    const DWORD headersLength = method_ == L"GET" ? 0 : static_cast<DWORD>(-1L);
    const auto length = static_cast<DWORD>(body.size());
    void* bytes = length ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA;
    basicAlone_ = false;
    if (learnedScheme_ == WINHTTP_AUTH_SCHEME_BASIC && !user_.empty()) {
        WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                              user_.c_str(), password_.c_str(), nullptr);
    }
    for (bool challenged = false;;) {
        if (!WinHttpSendRequest(request.get(), headers, headersLength, bytes, length, length, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr)) {
            Fail(GetLastError());
        }
        readAnswer(request.get());
        if (challenged || !answerChallenge(request.get())) break;
        challenged = true;
    }
    if (basicAlone_ && status_ != HTTP_STATUS_DENIED) learnedScheme_ = WINHTTP_AUTH_SCHEME_BASIC;

    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) Fail(GetLastError());
        if (available == 0) break;
        const std::size_t at = body_.size();
        body_.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), body_.data() + at, available, &read))
            Fail(GetLastError());
        body_.resize(at + read);
        if (read == 0) break;
    }
    // A connection closed before the whole body came is a broken transfer, never an answer.
    if (auto declared = DeclaredLength(request.get()); declared && body_.size() < *declared) {
        body_.clear();
        Fail(ERROR_WINHTTP_CONNECTION_ERROR);
    }
}

}  // namespace

std::unique_ptr<HttpClient> WinHttpClientFactory::create(const HttpTimeouts& timeouts) {
    InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return nullptr;
    return std::make_unique<WinHttpClient>(std::move(session), timeouts, learnedScheme_);
}

}  // namespace trv::win32
