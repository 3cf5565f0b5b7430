#include "WinHttpClient.h"

#include <windows.h>
// After windows.h, which they build on:
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerInflater.h"
#include "Win32Codec.h"
#include "Win32Text.h"
#include "WinHttpAddress.h"
#include "WinHttpErrors.h"
#include "WinHttpProxy.h"
#include "base/Text.h"
#include "platform/Failure.h"
#include "platform/HttpRedirects.h"
#include "shared/AnswerBody.h"
#include "shared/BufferingHttpClient.h"
#include "shared/ContentType.h"
#include "shared/StreamedAnswer.h"
#include "shared/TransferWatch.h"

namespace trv::win32 {
namespace {

constexpr const char* kSource = "WinHTTP";
constexpr std::size_t kUploadPiece = 512 * 1024;
constexpr DWORD kMostReadAtOnce = 64 * 1024;
// Asked of every server; WinHTTP decodes neither on the systems before Windows 8.1 (nor
// under Wine), so the answer is decoded here, on every system alike.
constexpr const wchar_t* kAcceptEncoding = L"Accept-Encoding: gzip, deflate";

// How a request to an https server went before its answer, as WinHTTP's status callback
// tells it: what the certificate check found, when a new connection began and when it stood,
// and whether the request went out, which it does only once the handshake is done. (Wine's
// WinHTTP tells that the connection stood only after the handshake.) A handshake is the
// server's only where the connection goes to the server itself, not to a proxy: known from
// the route, or, where the system picks the proxy, from the address WinHTTP connects to,
// which is the server's where the server is named by its address.
struct SecureProgress {
    using Clock = std::chrono::steady_clock;

    std::string server;  // "host:port"
    bool straight = false;
    std::wstring address;  // the server's address, where the system picks the proxy
    DWORD failureFlags = 0;
    std::optional<Clock::time_point> connectingAt;
    std::optional<Clock::time_point> connectedAt;
    bool requestGoing = false;
};

// Keeps what the status callback tells where the request's context value points.
void CALLBACK OnSecureStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information,
                             DWORD length) {
    auto* progress = reinterpret_cast<SecureProgress*>(context);
    if (!progress) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            if (information && length >= sizeof(DWORD))
                progress->failureFlags = *static_cast<const DWORD*>(information);
            break;
        case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
            progress->connectingAt = SecureProgress::Clock::now();
            if (!progress->address.empty() && information) {
                progress->straight = progress->address == static_cast<const wchar_t*>(information);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
            progress->connectedAt = SecureProgress::Clock::now();
            break;
        case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
            progress->requestGoing = true;
            break;
        default:
            break;
    }
}

[[noreturn]] void Fail(DWORD systemCode) {
    const DWORD code = WinHttpCode(systemCode);
    throw Failure(FailureNumber(code), kSource, ErrorText(code));
}

// A request that failed before its answer's head began: refused, or reset or closed (a kept
// connection included) while the request went out or its answer was awaited. Any other
// code (a time-out, a certificate) fails as it is.
[[noreturn]] void FailBeforeTheAnswer(DWORD systemCode) {
    const DWORD code = WinHttpCode(systemCode);
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            throw UnansweredRequest(FailureNumber(code), kSource, ErrorText(code));
        default:
            Fail(code);
    }
}

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

// What the clients of one run share, so that a run keeps its connections: the user's proxy
// settings, one session for each way to the servers (in practice one for the run) with
// WinHTTP's pool of kept connections, one connection handle per server, and what the
// servers and proxies were seen to ask for.
struct WinHttpRun {
    struct Session {
        ProxyRoute route;
        InternetHandle handle;
        // The proxy asked for Basic alone and took the account: later plain-http requests
        // carry it at once, so no body goes to the proxy twice.
        bool proxyBasicAtOnce = false;
    };
    struct Connection {
        HINTERNET session;
        std::wstring host;
        INTERNET_PORT port;
        InternetHandle handle;
    };

    UserProxySettings proxies;
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<Connection> connections;  // closed before their sessions
    // Once a server has been seen to ask for Basic alone, later requests send the account at
    // once, so no order document goes over the line twice. 0 until then.
    unsigned long learnedScheme = 0;

    // The session for `route`, opened at its first use; nothing when WinHTTP refuses it.
    Session* session(const ProxyRoute& route);
    // The kept connection handle of a session to one server.
    HINTERNET connection(Session& session, const std::wstring& host, INTERNET_PORT port);
};

WinHttpRun::Session* WinHttpRun::session(const ProxyRoute& route) {
    for (const auto& kept : sessions) {
        if (kept->route == route) return kept.get();
    }
    HINTERNET handle = nullptr;
    if (proxies.systemResolves()) {
        handle = WinHttpOpen(nullptr, kAccessAutomaticProxy, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    } else if (route.proxy.empty()) {
        handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    } else {
        handle =
            WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, route.proxy.c_str(),
                        route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(), 0);
    }
    if (!handle) return nullptr;
    sessions.push_back(std::make_unique<Session>(Session{route, InternetHandle(handle)}));
    return sessions.back().get();
}

HINTERNET WinHttpRun::connection(Session& session, const std::wstring& host, INTERNET_PORT port) {
    for (const Connection& kept : connections) {
        if (kept.session == session.handle.get() && kept.port == port && kept.host == host)
            return kept.handle.get();
    }
    HINTERNET handle = WinHttpConnect(session.handle.get(), host.c_str(), port, 0);
    if (!handle) return nullptr;
    connections.push_back(Connection{session.handle.get(), host, port, InternetHandle(handle)});
    return handle;
}

namespace {

// A charset other than UTF-8 and UTF-16, by the system's code pages; a charset the system
// does not know leaves the bytes as they are (read as UTF-8, like an answer that names none).
std::string DecodeNamedCharset(std::string bytes, const std::string& charset) {
    const unsigned codePage = CodePageNumber(charset);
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

// A text in base64, as a Basic header carries it.
std::wstring Base64(const std::string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(text.size()), flags, nullptr, &length))
        return L"";
    std::wstring out(length, L'\0');
    if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(text.size()), flags, out.data(), &length))
        return L"";
    out.resize(length);
    return out;
}

class WinHttpClient final : public BufferingHttpClient {
  public:
    WinHttpClient(std::shared_ptr<WinHttpRun> run, const HttpLimits& limits)
        : BufferingHttpClient(kSource), run_(std::move(run)), limits_(limits) {}

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override;
    using BufferingHttpClient::send;
    void send(BodySource& body) override;
    void send(BodySource& body, AnswerSink& sink) override;

  private:
    std::string decodeBody(std::string bytes, const std::string& charset) const override {
        return DecodeAnswerBody(std::move(bytes), charset, &DecodeNamedCharset);
    }

    InternetHandle exchange(const Address& address, BodySource& body, bool offerAccount);
    void sendRequest(HINTERNET request, const wchar_t* headers, DWORD headersLength,
                     BodySource& body);
    bool answerChallenge(HINTERNET request);
    // Whether a request that failed with `code` before it went out met a port that took the
    // connection and then stayed silent through the stall time instead of answering TLS.
    bool handshakeWentSilent(DWORD code) const;
    bool answerProxyChallenge(HINTERNET request, WinHttpRun::Session& session);
    void readAnswer(HINTERNET request);
    void readBody(HINTERNET request);
    // Hands on bytes of the answer's body: to the sink of a streamed send, else to the body.
    void handOn(std::string_view bytes);
    // Tells the request's watcher how far it has come; stops the request when it says so.
    void tellMovedOrStop(const TransferCount& count);

    std::shared_ptr<WinHttpRun> run_;
    HttpLimits limits_;
    bool basicAlone_ = false;       // the last challenge offered Basic and nothing else
    bool proxyBasicAlone_ = false;  // the same of the proxy's last challenge
    std::wstring method_, user_, password_;
    Address address_;  // the address the request was opened with
    bool opened_ = false;
    SecureProgress secure_;        // of the request under way, when it goes to an https server
    std::uint64_t sendTotal_ = 0;  // the length of the body of the request under way
    // Where the answer's body goes while it arrives, in a streamed send.
    StreamedAnswer* streamed_ = nullptr;
};

// WinHTTP reads the handshake under the receive time-out, which is the stall time. A time-out
// once the connection stood is the silent port. Wine's WinHTTP ends that wait with a secure
// channel error instead, and tells nothing of the connection until the handshake is done;
// a connection that fails never gets that far, so a secure channel error that took the
// stall time since the connection began is the silent port too (a handshake refused for
// any other cause fails at once).
bool WinHttpClient::handshakeWentSilent(DWORD code) const {
    if (!secure_.straight || secure_.requestGoing) return false;
    code = WinHttpCode(code);
    if (code == ERROR_WINHTTP_TIMEOUT) return secure_.connectedAt.has_value();
    if (code != ERROR_WINHTTP_SECURE_CHANNEL_ERROR || !secure_.connectingAt) return false;
    // The system's timer may end a wait a little early.
    const auto waited = SecureProgress::Clock::now() - *secure_.connectingAt;
    return waited >= limits_.stall - std::chrono::milliseconds(100);
}

void WinHttpClient::tellMovedOrStop(const TransferCount& count) {
    if (tellMoved(count)) return;
    body_.clear();
    throw Failure(kTransferStoppedNumber, kSource, kTransferStoppedText);
}

void WinHttpClient::open(const std::string& method, const std::string& url, const std::string& user,
                         const std::string& password) {
    opened_ = false;
    headers_.clear();
    clearAnswer();

    // An address WinHTTP cannot read fails with WinHTTP's own code; one of another scheme
    // as a scheme it does not know.
    std::wstring address = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) Fail(GetLastError());
    std::optional<Address> cracked = ReadAddress(address);
    if (!cracked) Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    address_ = std::move(*cracked);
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

// A 407 is answered once: Negotiate and NTLM with the logged-on user's own credentials (a
// company proxy knows the user, never the service account), Digest and Basic with the
// account of the proxy setting where it names one. The service account never goes to a
// proxy.
bool WinHttpClient::answerProxyChallenge(HINTERNET request, WinHttpRun::Session& session) {
    DWORD offered = 0, first = 0, target = 0;
    if (!WinHttpQueryAuthSchemes(request, &offered, &first, &target)) return false;
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
        if (!(offered & scheme)) continue;
        // The logged-on user's credentials go to a proxy only with the low logon policy;
        // the medium default keeps them for the intranet's servers.
        DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
        WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
        return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr,
                                     nullptr);
    }
    const ProxyRoute& route = session.route;
    if (route.user.empty()) return false;
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
        if (!(offered & scheme)) continue;
        proxyBasicAlone_ = offered == WINHTTP_AUTH_SCHEME_BASIC;
        return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, route.user.c_str(),
                                     route.password.c_str(), nullptr);
    }
    return false;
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

// Redirects are followed here, hop by hop, rather than by WinHTTP, which would turn a POST
// answered with 301, 302 or 303 into a GET without its body.
void WinHttpClient::send(BodySource& body) {
    if (!opened_)
        throw Failure(error::kInvalidProcedureCall, kSource, "The request was not opened");
    clearAnswer();

    const std::string method = Narrow(method_);
    Address here = address_;
    for (int redirects = 0;; ++redirects) {
        InternetHandle request = exchange(here, body, here.origin() == address_.origin());
        const std::wstring location = FollowsRedirect(method, status_)
                                          ? QueryHeader(request.get(), WINHTTP_QUERY_LOCATION)
                                          : std::wstring();
        // A redirect without an address is an answer like any other.
        if (location.empty()) {
            readBody(request.get());
            return;
        }
        if (redirects == kMostRedirects) Fail(ERROR_WINHTTP_REDIRECT_FAILED);
        std::optional<Address> there = ReadAddress(Resolved(here.text, location));
        if (!there || !RedirectAllowed(here.origin(), there->origin()))
            Fail(ERROR_WINHTTP_REDIRECT_FAILED);
        here = std::move(*there);
    }
}

void WinHttpClient::send(BodySource& body, AnswerSink& sink) {
    StreamedAnswer streamed(sink, [this](std::string bytes, const std::string& charset) {
        return decodeBody(std::move(bytes), charset);
    });
    streamed_ = &streamed;
    try {
        send(body);
    } catch (...) {
        streamed_ = nullptr;
        throw;
    }
    streamed_ = nullptr;
}

void WinHttpClient::handOn(std::string_view bytes) {
    if (streamed_) {
        streamed_->add(bytes);
    } else {
        body_.append(bytes);
    }
}

// One request to `address` and the head of its answer, on the run's kept connection to
// that server. The account is offered only to the host the request was opened for: a
// redirect elsewhere goes without it.
InternetHandle WinHttpClient::exchange(const Address& address, BodySource& body,
                                       bool offerAccount) {
    status_ = 0;
    reason_.clear();
    charset_.clear();
    WinHttpRun& run = *run_;
    WinHttpRun::Session* session =
        run.session(run.proxies.systemResolves()
                        ? ProxyRoute{}
                        : run.proxies.route(address.host, address.port, address.secure));
    if (!session) Fail(GetLastError());
    HINTERNET connection = run.connection(*session, address.host, address.port);
    if (!connection) Fail(GetLastError());
    InternetHandle opened(WinHttpOpenRequest(
        connection, method_.c_str(), address.target.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0));
    HINTERNET request = opened.get();
    if (!request) Fail(GetLastError());
    // Name look-up and connection within the connect time; after that, a stall in either
    // direction for the stall time gives up, the wait for the answer's head included.
    const int connect = Milliseconds(limits_.connect);
    DWORD stall = static_cast<DWORD>(Milliseconds(limits_.stall));
    WinHttpSetTimeouts(request, connect, connect, static_cast<int>(stall), static_cast<int>(stall));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &stall, sizeof stall);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
    secure_ = SecureProgress{};
    if (address.secure) {
        secure_.server = Narrow(address.host) + ":" + std::to_string(address.port);
        if (run.proxies.systemResolves()) {
            secure_.address = address.host;
            if (secure_.address.starts_with(L'[') && secure_.address.ends_with(L']'))
                secure_.address = secure_.address.substr(1, secure_.address.size() - 2);
        } else {
            secure_.straight = session->route.proxy.empty();
        }
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_);
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        WinHttpSetStatusCallback(request, &OnSecureStatus,
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                     WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                                     WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0);
    }

    // The caller's headers belong to the request handle, so a second round after a challenge
    // carries them once, as the first did.
    for (const std::string& line : headers_.lines()) {
        if (!WinHttpAddRequestHeaders(request, Widen(line).c_str(), static_cast<DWORD>(-1L),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            Fail(GetLastError());
        }
    }
    WinHttpAddRequestHeaders(request, kAcceptEncoding, static_cast<DWORD>(-1L),
                             WINHTTP_ADDREQ_FLAG_ADD_IF_NEW);

    // The body is plain UTF-8 text.
    const wchar_t* headers = method_ == L"GET" ? WINHTTP_NO_ADDITIONAL_HEADERS
                                               : L"Content-Type: text/plain; charset=UTF-8";
    const DWORD headersLength = method_ == L"GET" ? 0 : static_cast<DWORD>(-1L);
    basicAlone_ = false;
    proxyBasicAlone_ = false;
    if (offerAccount && run.learnedScheme == WINHTTP_AUTH_SCHEME_BASIC && !user_.empty()) {
        WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                              user_.c_str(), password_.c_str(), nullptr);
    }
    // Credentials set before a challenge make WinHTTP answer it inside
    // WinHttpReceiveResponse, where Wine's sends the head again without the body; so a proxy
    // that asks for Basic alone gets its header from here (plain http only: through a
    // tunnel to an https server the header would reach the server).
    if (session->proxyBasicAtOnce && !address.secure) {
        const std::wstring line =
            L"Proxy-Authorization: Basic " +
            Base64(Narrow(session->route.user + L":" + session->route.password));
        WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1L),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }
    for (bool challenged = false, proxyChallenged = false;;) {
        sendRequest(request, headers, headersLength, body);
        if (!WinHttpReceiveResponse(request, nullptr)) {
            const DWORD code = GetLastError();
            // Windows' WinHTTP asks for the request again where it answered a challenge with
            // credentials it holds and the body was written piece by piece.
            if (code == ERROR_WINHTTP_RESEND_REQUEST && !challenged) {
                challenged = true;
                continue;
            }
            FailBeforeTheAnswer(SecureFailureCode(code, secure_.failureFlags));
        }
        readAnswer(request);
        // A proxy that wants a login it does not get has refused the exchange: the server
        // never saw it, so it is a failure of the line, never the server's answer.
        if (status_ == HTTP_STATUS_PROXY_AUTH_REQ) {
            if (!proxyChallenged && answerProxyChallenge(request, *session)) {
                proxyChallenged = true;
                continue;
            }
            throw Failure(kProxyRefusedNumber, kSource, ProxyRefusedText(reason_));
        }
        if (challenged || !offerAccount || !answerChallenge(request)) break;
        challenged = true;
    }
    if (basicAlone_ && status_ != HTTP_STATUS_DENIED) run.learnedScheme = WINHTTP_AUTH_SCHEME_BASIC;
    if (proxyBasicAlone_ && status_ != HTTP_STATUS_PROXY_AUTH_REQ) session->proxyBasicAtOnce = true;
    return opened;
}

// The head with the body's whole length, then the body from its start, a piece at a time.
void WinHttpClient::sendRequest(HINTERNET request, const wchar_t* headers, DWORD headersLength,
                                BodySource& body) {
    if (body.size() > std::numeric_limits<DWORD>::max()) Fail(ERROR_INVALID_PARAMETER);
    const auto length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request, headers, headersLength, WINHTTP_NO_REQUEST_DATA, 0, length,
                            0)) {
        const DWORD code = GetLastError();
        if (handshakeWentSilent(code)) {
            throw Failure(FailureNumber(ERROR_WINHTTP_TIMEOUT), kSource,
                          NoTlsAnswerText(secure_.server, limits_.stall));
        }
        FailBeforeTheAnswer(SecureFailureCode(code, secure_.failureFlags));
    }
    body.restart();
    sendTotal_ = length;
    tellMovedOrStop({0, length, 0, 0});
    std::vector<char> piece(std::min<std::size_t>(length, kUploadPiece));
    for (DWORD sent = 0; sent < length;) {
        const std::size_t read =
            body.read(piece.data(), std::min<std::size_t>(piece.size(), length - sent));
        if (read == 0) Fail(ERROR_WINHTTP_CONNECTION_ERROR);  // shorter than it said
        DWORD written = 0;
        if (!WinHttpWriteData(request, piece.data(), static_cast<DWORD>(read), &written) ||
            written != read) {
            FailBeforeTheAnswer(GetLastError());
        }
        sent += written;
        tellMovedOrStop({sent, length, 0, 0});
    }
}

// The content coding of the answer, "" for none.
std::string ContentCoding(HINTERNET request) {
    std::string coding = Narrow(QueryHeader(request, WINHTTP_QUERY_CONTENT_ENCODING));
    const auto first = coding.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    coding.erase(coding.find_last_not_of(" \t") + 1);
    return coding.substr(first);
}

[[noreturn]] void FailTooLarge(std::string& body, std::uint64_t limit) {
    body.clear();
    body.shrink_to_fit();
    throw Failure(kAnswerTooLargeNumber, kSource, AnswerTooLargeText(limit));
}

// The body a piece at a time, as it comes, decoded as it comes where the server compressed
// it, so that the limit counts what the answer inflates to and no more of it is ever held:
// a streamed send hands each piece on as it is read. WinHTTP's receive timeout gives up a
// line that is silent for the stall time; one that trickles never lets a read wait that
// long, so the pieces are watched against the least speed here.
void WinHttpClient::readBody(HINTERNET request) {
    std::unique_ptr<AnswerInflater> inflater = AnswerInflater::ForCoding(ContentCoding(request));
    const std::optional<std::uint64_t> declared = DeclaredLength(request);
    // An answer that says it is too large is refused before its body; a compressed one is
    // judged by what it inflates to.
    if (!inflater && declared && *declared > limits_.maxAnswerBytes)
        FailTooLarge(body_, limits_.maxAnswerBytes);
    if (streamed_) streamed_->begin(charset_, inflater ? 0 : declared.value_or(0));
    TransferWatch watch(limits_.stall);
    watch.start(TransferWatch::Clock::now(), 0);
    std::string piece;
    std::uint64_t received = 0;  // bytes on the line
    std::uint64_t handedOn = 0;  // bytes of the body, decoded where they came compressed
    const auto handOnCounted = [&](std::string_view bytes) {
        handedOn += bytes.size();
        handOn(bytes);
    };
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) Fail(GetLastError());
        if (available == 0) break;
        DWORD read = 0;
        if (!inflater && handedOn + available > limits_.maxAnswerBytes)
            FailTooLarge(body_, limits_.maxAnswerBytes);
        if (!inflater && !streamed_) {
            // A kept answer is read straight into its place.
            const std::size_t at = body_.size();
            body_.resize(at + available);
            if (!WinHttpReadData(request, body_.data() + at, available, &read))
                Fail(GetLastError());
            body_.resize(at + read);
            handedOn += read;
        } else {
            piece.resize(std::min(available, kMostReadAtOnce));
            if (!WinHttpReadData(request, piece.data(), static_cast<DWORD>(piece.size()), &read))
                Fail(GetLastError());
            const std::string_view bytes(piece.data(), read);
            if (!inflater) {
                handOnCounted(bytes);
            } else {
                switch (inflater->add(bytes, limits_.maxAnswerBytes - handedOn, handOnCounted)) {
                    case AnswerInflater::Result::TooLarge:
                        FailTooLarge(body_, limits_.maxAnswerBytes);
                    case AnswerInflater::Result::Corrupt:
                        body_.clear();
                        throw Failure(
                            kUndecodableAnswerNumber, kSource,
                            UndecodableAnswerText("its data is not in the coding it names"));
                    case AnswerInflater::Result::Trailing:
                        body_.clear();
                        throw Failure(
                            kUndecodableAnswerNumber, kSource,
                            UndecodableAnswerText("bytes follow the end of its compressed data"));
                    case AnswerInflater::Result::More:
                    case AnswerInflater::Result::Done:
                        break;
                }
            }
        }
        if (read == 0) break;
        received += read;
        if (!watch.alive(TransferWatch::Clock::now(), received)) {
            body_.clear();
            throw Failure(FailureNumber(ERROR_WINHTTP_TIMEOUT), kSource, watch.deathText());
        }
        tellMovedOrStop({sendTotal_, sendTotal_, received, declared.value_or(0)});
    }
    // A connection closed before the whole body came is a broken transfer, never an answer;
    // so is a compressed body whose stream stops short of its end.
    if ((declared && received < *declared) || (inflater && !inflater->finished())) {
        body_.clear();
        Fail(ERROR_WINHTTP_CONNECTION_ERROR);
    }
    if (streamed_) streamed_->end();
}

}  // namespace

WinHttpClientFactory::WinHttpClientFactory() = default;
WinHttpClientFactory::~WinHttpClientFactory() = default;

std::unique_ptr<HttpClient> WinHttpClientFactory::create(const HttpLimits& limits) {
    if (!run_) {
        auto run = std::make_shared<WinHttpRun>();
        // A system where WinHTTP cannot open a session at all has no client to give.
        if (!run->session(ProxyRoute{})) return nullptr;
        run_ = std::move(run);
    }
    return std::make_unique<WinHttpClient>(run_, limits);
}

}  // namespace trv::win32
