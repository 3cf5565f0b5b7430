#include "CurlHttpClient.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "HttpCharset.h"
#include "SocketTraffic.h"
#include "base/Text.h"
#include "platform/Failure.h"
#include "platform/HttpRedirects.h"
#include "shared/BufferingHttpClient.h"
#include "shared/ContentType.h"
#include "shared/StreamedAnswer.h"
#include "shared/TransferWatch.h"

namespace trv::posix {

// What the clients of one factory share for the run: libcurl's cache of open connections
// (a connection a client leaves open serves the next client's request to the same server
// or proxy), the TLS sessions that a new connection resumes, and the name lookups; and the
// authentication schemes offered to the server. One thread uses it, so it needs no locks.
struct CurlRunState {
    CurlRunState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        if (!share) return;
        for (curl_lock_data data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
            curl_share_setopt(share, CURLSHOPT_SHARE, data);
        }
    }
    // The last client has gone by now, so the share closes the kept connections.
    ~CurlRunState() {
        if (share) curl_share_cleanup(share);
        curl_global_cleanup();
    }
    CurlRunState(const CurlRunState&) = delete;
    CurlRunState& operator=(const CurlRunState&) = delete;

    CURLSH* share = nullptr;
    // The authentication schemes offered to the server. It starts with all of them, which
    // costs a first round without credentials; once a server has been seen to ask for Basic
    // alone, later requests send it at once, so no order document goes over the line twice.
    long authSchemes = static_cast<long>(CURLAUTH_ANY);
    // The schemes offered to a proxy that asks for a login (the credentials come from the
    // proxy variable's address, http://user:password@proxy:port; libcurl leaves out what it
    // was built without). Offered several, libcurl sends a request's body in its first
    // round, before it knows the proxy's scheme, and squid, refusing that round, stops
    // reading the connection: the request stalls. So once a request got through a proxy
    // that asked, the run offers the one scheme libcurl picked there, which libcurl uses at
    // once (Basic) or asks for with an empty body first (Digest, NTLM, Negotiate). A run's
    // first request is its login, a GET.
    long proxySchemes =
        static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM | CURLAUTH_DIGEST | CURLAUTH_BASIC);
    // Whether the connection the last answer came on may carry a request that cannot be sent
    // again (anything but a GET). A proxy that relayed an answer (it names itself in Via)
    // without saying that the connection stays open may close it right after the answer, as
    // tinyproxy does; a purge or an upload that went out in that moment would fail, since it
    // is never sent twice. Such a request takes a new connection instead; a GET still uses
    // the kept one, and goes again on a new one should that have closed under it.
    bool lastConnectionHolds = true;
};

namespace {

constexpr const char* kSource = "libcurl";
// The codings an answer may come in; libcurl decodes them as they arrive.
constexpr const char* kAcceptedCodings = "gzip, deflate";
// The variables libcurl takes a proxy from, whose credentials no report may show.
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};
// The variables libcurl takes a proxy for an https address from.
constexpr const char* kSecureProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                 "ALL_PROXY"};
constexpr long kUploadPiece = 512 * 1024;
constexpr long kReceivePiece = 256 * 1024;

// Transport failures carry the numbers the Windows HTTP client raises for the same kind of
// failure (HRESULTs of the WinINet codes), so that support staff read one set of numbers.
std::int32_t FromInternetCode(std::int32_t internetCode) {
    return static_cast<std::int32_t>(0x80070000u | static_cast<std::uint32_t>(internetCode));
}

constexpr std::int32_t kSecureFailure = 12175;
constexpr std::int32_t kHeaderSizeOverflow = 12182;

// libcurl reads OpenSSL's verification result only with OpenSSL beneath it.
bool VerifiesWithOpenSsl() {
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    return version && version->ssl_version &&
           std::string_view(version->ssl_version).starts_with("OpenSSL");
}

// The check a server's certificate failed, from OpenSSL's verification result. Once the
// chain verified, libcurl compares the certificate's names with the host itself, and a
// mismatch leaves the result as it was before the handshake: "unspecified".
std::int32_t CertificateFailureCode(long verifyResult) {
    if (!VerifiesWithOpenSsl()) return kSecureFailure;
    switch (verifyResult) {
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return 12038;  // the certificate names another host
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return 12037;  // outside its dates
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return 12045;  // signed by no trusted authority
        case X509_V_ERR_CERT_REVOKED:
            return 12170;  // revoked
        default:
            return kSecureFailure;
    }
}

std::int32_t FailureNumber(CURLcode code, long verifyResult) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FromInternetCode(12007);  // name not resolved
        case CURLE_COULDNT_CONNECT:
            return FromInternetCode(12029);  // cannot connect
        case CURLE_OPERATION_TIMEDOUT:
            return FromInternetCode(12002);  // timed out
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return FromInternetCode(12030);  // connection aborted
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:     // also an answer without an HTTP/1.x status line
            return FromInternetCode(12152);  // invalid server response
        case CURLE_URL_MALFORMAT:
            return FromInternetCode(12005);  // invalid URL
        case CURLE_TOO_MANY_REDIRECTS:
            return FromInternetCode(12156);  // redirect failed
        case CURLE_PEER_FAILED_VERIFICATION:
            return FromInternetCode(CertificateFailureCode(verifyResult));
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return FromInternetCode(kSecureFailure);
#if CURL_AT_LEAST_VERSION(8, 6, 0)
        case CURLE_TOO_LARGE:
            return FromInternetCode(kHeaderSizeOverflow);
#endif
        case CURLE_OUT_OF_MEMORY:
            return 7;
        default:
            return FromInternetCode(12004);  // internal error
    }
}

void ReplaceAll(std::string& text, std::string_view secret, std::string_view mask) {
    if (secret.empty()) return;
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
        text.replace(at, secret.size(), mask);
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The scheme libcurl answers a challenge with among those offered and wanted: the first of
// its own order that it was built with.
long SchemeLibcurlPicks(long schemes) {
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    const int features = version ? version->features : 0;
    const std::pair<unsigned long, int> order[] = {{CURLAUTH_NEGOTIATE, CURL_VERSION_SPNEGO},
                                                   {CURLAUTH_NTLM, CURL_VERSION_NTLM},
                                                   {CURLAUTH_DIGEST, 0},
                                                   {CURLAUTH_BASIC, 0}};
    for (const auto& [scheme, feature] : order) {
        if ((static_cast<unsigned long>(schemes) & scheme) && (!feature || (features & feature))) {
            return static_cast<long>(scheme);
        }
    }
    return schemes;
}

// The "user:password" of an address such as a proxy variable's, as written there.
std::optional<std::string> CredentialsIn(const char* address) {
    if (!address) return std::nullopt;
    std::string_view text(address);
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    const std::size_t at = text.substr(0, text.find('/')).rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    return std::string(text.substr(0, at));
}

// The value of a header line of the given name, without the blanks around it and the line
// break; nothing for a line of another header.
std::optional<std::string> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !StartsWithIgnoringCase(line, name)) {
        return std::nullopt;
    }
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    return TrimSpaces(value);
}

// Scheme, host and port of an address as libcurl reads it; nothing when it reads none.
std::optional<UrlOrigin> OriginOf(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || !value) {
            return std::nullopt;
        }
        std::string text = value;
        curl_free(value);
        return text;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return UrlOrigin{ToLowerAscii(*scheme), ToLowerAscii(*host),
                     static_cast<std::uint32_t>(std::stoul(*port))};
}

// Whether an https request may go through a proxy (libcurl's no_proxy may still exempt its
// host, which libcurl alone decides).
bool SecureProxyConfigured() {
    for (const char* variable : kSecureProxyVariables) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public BufferingHttpClient {
  public:
    CurlHttpClient(std::shared_ptr<CurlRunState> run, CURL* handle, const HttpLimits& limits)
        : BufferingHttpClient(kSource),
          run_(std::move(run)),
          handle_(handle),
          limits_(limits),
          watch_(limits.stall),
          handshakeWatch_(limits.stall) {
        if (run_->share) curl_easy_setopt(handle, CURLOPT_SHARE, run_->share);
    }

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override {
        method_ = method;
        url_ = url;
        user_ = user;
        password_ = password;
        opened_ = true;
        headers_.clear();
        clearAnswer();
    }

    using BufferingHttpClient::send;
    void send(BodySource& body) override;
    void send(BodySource& body, AnswerSink& sink) override;

  private:
    std::string decodeBody(std::string bytes, const std::string& charset) const override {
        return DecodeBody(std::move(bytes), charset);
    }
    void perform(BodySource& body, bool offerAccount);
    void configure(BodySource& body, curl_slist* headers, bool offerAccount);
    std::optional<std::string> redirectTarget();
    [[noreturn]] void fail(CURLcode code) const;
    [[noreturn]] void fail(CURLcode code, std::string message) const;
    [[noreturn]] void fail(std::int32_t number, std::string message, bool unanswered = false) const;
    // True when the transfer that failed with `code` got no byte of an answer: the
    // connection was refused, or reset or closed before the answer's head began.
    bool failedUnanswered(CURLcode code) const;

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    void beginStreamedBody();
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                          curl_off_t uploadTotal, curl_off_t uploaded);
    static int onConnectionReady(void* self, char* serverAddress, char* ownAddress, int serverPort,
                                 int ownPort);
    static int onSocket(void* self, curl_socket_t socket, curlsocktype purpose);
    // False once the secure handshake of a new connection has stalled.
    bool handshakeAlive();
    // Whether the TCP connection to the server itself stands (through a proxy's tunnel,
    // where one is used), for a handshake to begin on.
    bool serverConnectionStands() const;
    std::string handshakeDeathText() const;
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);

    // The handle goes before the run's share, which it is attached to.
    std::shared_ptr<CurlRunState> run_;
    std::unique_ptr<CURL, CurlDeleter> handle_;
    HttpLimits limits_;
    std::string method_, url_, user_, password_;
    std::string address_;  // where the request goes now: the opened address or a redirect's
    bool opened_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};

    // The stall watch of the transfer under way and the bytes it has seen move (the head's
    // lines too, which libcurl's counters leave out); and why the transfer was stopped from
    // a callback, if it was.
    TransferWatch watch_;
    std::uint64_t bodyBytesMoved_ = 0;
    std::uint64_t bodyCounters_ = 0;  // libcurl's, which start over with every round
    std::uint64_t headBytesReceived_ = 0;
    bool stalled_ = false;
    bool stopped_ = false;  // by the request's watcher
    // A new connection to an https server stands before its secure handshake, which
    // libcurl leaves to the connect time; the handshake is watched as a transfer is, by the
    // bytes the request's last socket moved, so that a port that never speaks TLS fails
    // within the stall time. libcurl gives no other count of the handshake's bytes.
    bool secure_ = false;
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    TransferWatch handshakeWatch_;
    bool handshakeStalled_ = false;
    bool tooLarge_ = false;
    // The answer's head has ended with its blank line: libcurl stops a head with a line it
    // will not hold as if memory had run out.
    bool headEnded_ = false;
    // The answer came in a content coding, so its declared length is not its decoded size.
    bool answerEncoded_ = false;
    // The answer was relayed by a proxy, and said that its connection stays open.
    bool answerRelayed_ = false;
    bool keepAliveSaid_ = false;
    // Whether a round of the request went out on a connection, whether the last one got
    // (the start of) an answer's head; and whether a request was refused to libcurl because
    // that round went unanswered.
    bool roundStarted_ = false;
    bool roundAnswered_ = true;
    bool resendRefused_ = false;
    // The body of the transfer under way, and what its source threw, kept to be thrown again
    // once libcurl has returned.
    BodySource* source_ = nullptr;
    std::exception_ptr sourceFailure_;
    // Where the answer's body goes while it arrives, in a streamed send; whether the answer
    // under way has begun its body there; how many bytes of it came; and what the sink threw.
    StreamedAnswer* streamed_ = nullptr;
    bool bodyBegun_ = false;
    std::uint64_t answerBytes_ = 0;
    std::exception_ptr sinkFailure_;
};

std::size_t CurlHttpClient::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    const std::size_t length = size * count;
    // libcurl hands over the decoded bytes of a compressed answer, in small pieces: the
    // limit is on what it inflates to, and a bomb stops there without being held whole.
    if (client.answerBytes_ + length > client.limits_.maxAnswerBytes) {
        client.tooLarge_ = true;
        return 0;  // stops the transfer
    }
    // An answer that says it is too large is refused at its first piece; one that says its
    // length gets one allocation, instead of doubling up to it. A compressed answer's length
    // is that of its coded bytes, which says neither.
    curl_off_t declared = -1;
    if (client.answerBytes_ == 0 && !client.answerEncoded_ &&
        curl_easy_getinfo(client.handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
            CURLE_OK &&
        declared > 0) {
        if (static_cast<std::uint64_t>(declared) > client.limits_.maxAnswerBytes) {
            client.tooLarge_ = true;
            return 0;
        }
        if (!client.streamed_) client.body_.reserve(static_cast<std::size_t>(declared));
    }
    client.answerBytes_ += length;
    if (!client.streamed_) {
        client.body_.append(data, length);
        return length;
    }
    try {
        client.beginStreamedBody();
        client.streamed_->add(std::string_view(data, length));
    } catch (...) {
        client.sinkFailure_ = std::current_exception();
        return 0;
    }
    return length;
}

// The answer's body begins at the sink once per answer: at its first byte, or at its end
// for an answer without a body.
void CurlHttpClient::beginStreamedBody() {
    if (bodyBegun_) return;
    bodyBegun_ = true;
    curl_off_t declared = -1;
    if (answerEncoded_ || curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                            &declared) != CURLE_OK) {
        declared = 0;
    }
    char* contentType = nullptr;
    curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &contentType);
    streamed_->begin(contentType ? CharsetOf(contentType) : "",
                     declared > 0 ? static_cast<std::uint64_t>(declared) : 0);
}

// Watches the bytes that move in either direction once the connection stands, and tells the
// request's watcher how far it has come.
int CurlHttpClient::onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                               curl_off_t uploadTotal, curl_off_t uploaded) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    const auto bytes = [](curl_off_t count) { return static_cast<std::uint64_t>(count); };
    if (!client.tellMoved(
            {bytes(uploaded), bytes(uploadTotal), bytes(downloaded), bytes(downloadTotal)})) {
        client.stopped_ = true;
        return 1;  // stops the transfer
    }
    if (!client.watch_.started() && !client.handshakeAlive()) {
        client.handshakeStalled_ = true;
        return 1;  // stops the transfer
    }
    const auto counters = static_cast<std::uint64_t>(downloaded + uploaded);
    client.bodyBytesMoved_ +=
        counters >= client.bodyCounters_ ? counters - client.bodyCounters_ : counters;
    client.bodyCounters_ = counters;
    if (client.watch_.alive(TransferWatch::Clock::now(),
                            client.bodyBytesMoved_ + client.headBytesReceived_)) {
        return 0;
    }
    client.stalled_ = true;
    return 1;  // stops the transfer
}

// The connection stands, new or kept from an earlier request, and the request is about to
// go: from here the watch rules. (libcurl's connect time stays 0 on a kept connection, so
// it cannot tell this moment.) libcurl comes here again, on a new connection, when the kept
// one the last round went out on ended without a word of answer, taking it for a connection
// the server had closed while idle. A GET may go again; any other request the server may
// have acted on, body or not, so it fails (see onSeek, which stops the same for a body).
int CurlHttpClient::onConnectionReady(void* self, char*, char*, int, int) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    if (client.roundStarted_ && !client.roundAnswered_ && client.method_ != "GET") {
        client.resendRefused_ = true;
        return CURL_PREREQFUNC_ABORT;
    }
    client.watch_.start(TransferWatch::Clock::now(),
                        client.bodyBytesMoved_ + client.headBytesReceived_);
    client.roundStarted_ = true;
    client.roundAnswered_ = false;
    return CURL_PREREQFUNC_OK;
}

// Keeps the socket libcurl made for a connection of this request, whose bytes tell how its
// handshake goes. libcurl calls this only while the request is under way. Where it tried
// several addresses and the last socket is not the one that connected, the count stays 0,
// and the handshake must then be done within the stall time.
int CurlHttpClient::onSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN) client.socket_ = socket;
    return CURL_SOCKOPT_OK;
}

// libcurl tells the server's address once the TCP connection to it (or to the proxy) stands;
// its connect time comes only after the handshake. Through a proxy the handshake begins
// once the proxy has opened the tunnel; until then the proxy's own connecting rules, under
// the connect time.
bool CurlHttpClient::serverConnectionStands() const {
    long port = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_PORT, &port) != CURLE_OK || port == 0) {
        return false;
    }
    if (!SecureProxyConfigured()) return true;
    long proxyStatus = 0;
    return curl_easy_getinfo(handle_.get(), CURLINFO_HTTP_CONNECTCODE, &proxyStatus) == CURLE_OK &&
           proxyStatus / 100 == 2;
}

bool CurlHttpClient::handshakeAlive() {
    if (!secure_ || !serverConnectionStands()) return true;
    const auto now = TransferWatch::Clock::now();
    const std::uint64_t moved = BytesMovedOn(static_cast<int>(socket_));
    if (!handshakeWatch_.started()) {
        handshakeWatch_.start(now, moved);
        return true;
    }
    return handshakeWatch_.alive(now, moved);
}

// A port that stays silent is no TLS server at all; one that moves next to nothing is a line
// as good as dead, as it would be in any other part of the request.
std::string CurlHttpClient::handshakeDeathText() const {
    const std::optional<UrlOrigin> server = OriginOf(address_);
    const std::string name =
        server ? server->host + ":" + std::to_string(server->port) : std::string("the server");
    if (handshakeWatch_.silent()) return NoTlsAnswerText(name, limits_.stall);
    return handshakeWatch_.deathText() + " in the TLS handshake with " + name;
}

// Every status line starts a new answer (after "100 Continue", an authentication round or
// an interim reply): only the last one's reason phrase and body count.
std::size_t CurlHttpClient::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    std::string_view line(data, size * count);
    client.headEnded_ = line == "\r\n" || line == "\n";
    client.headBytesReceived_ += line.size();
    client.roundAnswered_ = true;
    if (const auto coding = HeaderValue(line, "Content-Encoding")) {
        client.answerEncoded_ = !coding->empty() && !EqualsIgnoringCase(*coding, "identity");
    }
    if (HeaderValue(line, "Via")) client.answerRelayed_ = true;
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        const auto value = HeaderValue(line, name);
        if (value && ContainsIgnoringCase(*value, "keep-alive")) client.keepAliveSaid_ = true;
    }
    if (line.starts_with("HTTP/")) {
        client.clearAnswer();
        client.answerBytes_ = 0;
        client.bodyBegun_ = false;
        client.answerEncoded_ = false;
        client.answerRelayed_ = false;
        client.keepAliveSaid_ = false;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // "HTTP/1.1 200 OK": the reason phrase is everything after the code and one blank.
        auto codeAt = line.find(' ');
        if (codeAt != std::string_view::npos) {
            std::string_view rest = line.substr(codeAt + 1);
            int code = 0;
            std::size_t digits = 0;
            while (digits < rest.size() && digits < 3 && rest[digits] >= '0' &&
                   rest[digits] <= '9') {
                code = code * 10 + (rest[digits] - '0');
                ++digits;
            }
            client.status_ = code;
            if (digits < rest.size() && rest[digits] == ' ') {
                client.reason_ = std::string(rest.substr(digits + 1));
            }
        }
    }
    return size * count;
}

// The body's next piece, produced while the transfer goes on; a failure of the source stops
// the transfer and is thrown by perform.
std::size_t CurlHttpClient::onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    try {
        return client.source_->read(buffer, size * count);
    } catch (...) {
        client.sourceFailure_ = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// libcurl rewinds the body to send it again in a second authentication round; the source
// starts over rather than being kept whole. libcurl also sends a request again, unasked,
// when the kept connection it went out on ends without a word of answer, taking that for a
// connection the server had closed while idle: a POST the server may have acted on (a
// purge, a marking) must not go twice, and a server that took it and hung up has failed
// it, so that rewind is refused. (libcurl rewinds before the next round starts, so the
// round that went unanswered is the last one.)
int CurlHttpClient::onSeek(void* self, curl_off_t offset, int origin) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    if (!client.roundAnswered_) {
        client.resendRefused_ = true;
        return CURL_SEEKFUNC_FAIL;
    }
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    try {
        client.source_->restart();
    } catch (...) {
        client.sourceFailure_ = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}

void CurlHttpClient::configure(BodySource& body, curl_slist* headers, bool offerAccount) {
    CURL* curl = handle_.get();
    curl_easy_setopt(curl, CURLOPT_URL, address_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(limits_.connect).count()));
    // A line that carries nothing, or next to nothing, in either direction for the stall
    // time is dead; a slow one that still moves goes on however long the transfer takes.
    // libcurl's own low-speed check averages over its window and gives up seconds late, so
    // the progress callback, which libcurl calls at least once a second, watches the line
    // instead, from the moment the connection stands.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CurlHttpClient::onConnectionReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &CurlHttpClient::onSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    // Compressed answers are asked for and decoded; the request body goes as it is.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, kAcceptedCodings);
    // libcurl's default since 7.50.2, said here because every poll's small requests and the
    // purge after its list would otherwise wait for the peer's delayed acknowledgement.
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // libcurl verifies an https server's certificate and name by default; only the
    // authorities it trusts can be changed.
    if (!limits_.authorityFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, limits_.authorityFile.c_str());
    }
    // Redirects are followed by send, one hop at a time.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, run_->authSchemes);
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, run_->proxySchemes);
    curl_easy_setopt(curl, CURLOPT_USERNAME, offerAccount ? user_.c_str() : nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, offerAccount ? password_.c_str() : nullptr);
    // Larger reads than libcurl's default of 16 KB: a list answer may be hundreds of MB.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceivePiece);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttpClient::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlHttpClient::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT,
                     method_ != "GET" && !run_->lastConnectionHolds ? 1L : 0L);
    if (method_ == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        return;
    }
    // The body is read from its source as it goes out, with its length declared up front.
    source_ = &body;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CurlHttpClient::onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &CurlHttpClient::onSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
    // Larger pieces than the default 64 KB take fewer calls for a document of many megabytes.
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadPiece);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_ == "POST" ? nullptr : method_.c_str());
}

void CurlHttpClient::send(BodySource& body) {
    if (!opened_) {
        throw Failure(error::kInvalidProcedureCall, kSource, "The request was not opened");
    }
    const std::optional<UrlOrigin> opened = OriginOf(url_);
    address_ = url_;
    for (int redirects = 0;; ++redirects) {
        const std::optional<UrlOrigin> here = OriginOf(address_);
        perform(body, opened && here == opened);
        if (!FollowsRedirect(method_, status_)) return;
        std::optional<std::string> target = redirectTarget();
        if (!target) return;  // a redirect without an address is an answer like any other
        // Too long a chain and a refused scheme both end as a redirect that failed.
        if (redirects == kMostRedirects) {
            fail(CURLE_TOO_MANY_REDIRECTS,
                 "Redirected more than " + std::to_string(kMostRedirects) + " times");
        }
        const std::optional<UrlOrigin> there = OriginOf(*target);
        if (!here || !there || !RedirectAllowed(*here, *there)) {
            const std::string from = here ? here->scheme : "an unreadable address";
            const std::string to = there ? there->scheme : "an unreadable address";
            fail(CURLE_TOO_MANY_REDIRECTS,
                 "A redirect from " + from + " to " + to + " is not followed");
        }
        address_ = *target;
    }
}

void CurlHttpClient::send(BodySource& body, AnswerSink& sink) {
    StreamedAnswer streamed(sink, [](std::string bytes, const std::string& charset) {
        return DecodeBody(std::move(bytes), charset);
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

// The absolute address a redirect answer names, resolved against the address it came from.
std::optional<std::string> CurlHttpClient::redirectTarget() {
    char* target = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) {
        return std::nullopt;
    }
    return std::string(target);
}

// One request to address_, and its answer. The account is offered only to the host the
// request was opened for: a redirect elsewhere goes without it.
void CurlHttpClient::perform(BodySource& body, bool offerAccount) {
    clearAnswer();
    body.restart();
    sourceFailure_ = nullptr;
    errorText_[0] = '\0';
    watch_ = TransferWatch(limits_.stall);
    const std::optional<UrlOrigin> server = OriginOf(address_);
    secure_ = server && server->scheme == "https";
    socket_ = CURL_SOCKET_BAD;
    handshakeWatch_ = TransferWatch(limits_.stall);
    handshakeStalled_ = false;
    bodyBytesMoved_ = 0;
    bodyCounters_ = 0;
    headBytesReceived_ = 0;
    stalled_ = false;
    stopped_ = false;
    tooLarge_ = false;
    headEnded_ = false;
    answerEncoded_ = false;
    answerRelayed_ = false;
    keepAliveSaid_ = false;
    roundStarted_ = false;
    roundAnswered_ = true;
    resendRefused_ = false;
    answerBytes_ = 0;
    bodyBegun_ = false;
    sinkFailure_ = nullptr;
    // libcurl labels a POST body as a form unless told otherwise, and waits for a
    // "100 Continue" before a large one; the body is plain UTF-8 text and goes at once.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    if (list && method_ != "GET") {
        curl_slist* longer = curl_slist_append(list, "Content-Type: text/plain; charset=UTF-8");
        if (longer) list = longer;
    }
    for (const std::string& line : headers_.lines()) {
        curl_slist* longer = list ? curl_slist_append(list, line.c_str()) : nullptr;
        if (!longer) {
            curl_slist_free_all(list);
            fail(CURLE_OUT_OF_MEMORY);
        }
        list = longer;
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);
    configure(body, headers.get(), offerAccount);

    CURLcode code = curl_easy_perform(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, nullptr);
    run_->lastConnectionHolds = !answerRelayed_ || keepAliveSaid_;
    source_ = nullptr;
    if (sourceFailure_) std::rethrow_exception(std::exchange(sourceFailure_, nullptr));
    if (sinkFailure_) std::rethrow_exception(std::exchange(sinkFailure_, nullptr));
    if (code != CURLE_OK) {
        if (tooLarge_) {
            body_.clear();
            body_.shrink_to_fit();
            throw Failure(kAnswerTooLargeNumber, kSource,
                          AnswerTooLargeText(limits_.maxAnswerBytes));
        }
        if (stalled_) fail(CURLE_OPERATION_TIMEDOUT, watch_.deathText());
        if (handshakeStalled_) fail(CURLE_OPERATION_TIMEDOUT, handshakeDeathText());
        if (stopped_) {
            body_.clear();
            fail(kTransferStoppedNumber, kTransferStoppedText);
        }
        if (resendRefused_) {
            fail(FailureNumber(CURLE_GOT_NOTHING, 0),
                 "The server closed the connection without answering", true);
        }
        if (failedUnanswered(code)) {
            fail(FailureNumber(code, 0), errorText_[0] ? errorText_ : curl_easy_strerror(code),
                 true);
        }
        // The body's own writing refuses only what is too large (above): any other write
        // error of a compressed answer is libcurl's decoder finding bytes after its end.
        if (answerEncoded_ && code == CURLE_WRITE_ERROR) {
            fail(kUndecodableAnswerNumber,
                 UndecodableAnswerText("bytes follow the end of its compressed data"));
        }
        if (answerEncoded_ && code == CURLE_BAD_CONTENT_ENCODING) {
            fail(kUndecodableAnswerNumber,
                 UndecodableAnswerText(errorText_[0] ? errorText_ : curl_easy_strerror(code)));
        }
        if (code == CURLE_OUT_OF_MEMORY && !headEnded_) {
            fail(FromInternetCode(kHeaderSizeOverflow),
                 "The header of the server's answer is too large: " + std::string(errorText_));
        }
        // A proxy that refuses to open a tunnel for https answers its CONNECT with 407.
        long proxyStatus = 0;
        if (curl_easy_getinfo(handle_.get(), CURLINFO_HTTP_CONNECTCODE, &proxyStatus) == CURLE_OK &&
            proxyStatus == 407) {
            fail(kProxyRefusedNumber, ProxyRefusedText(reason_));
        }
        fail(code);
    }
    // Only a proxy answers 407: over plain http the refusal comes as the request's answer,
    // whose page is the proxy's, not the server's.
    if (status_ == 407) fail(kProxyRefusedNumber, ProxyRefusedText(reason_));

    long offeredByProxy = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_PROXYAUTH_AVAIL, &offeredByProxy) == CURLE_OK &&
        offeredByProxy != 0) {
        run_->proxySchemes = SchemeLibcurlPicks(offeredByProxy & run_->proxySchemes);
    }

    long offered = 0;
    if (offerAccount && status_ != 401 &&
        curl_easy_getinfo(handle_.get(), CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK &&
        offered == static_cast<long>(CURLAUTH_BASIC)) {
        run_->authSchemes = static_cast<long>(CURLAUTH_BASIC);
    }

    char* contentType = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
        contentType) {
        charset_ = CharsetOf(contentType);
    }
    if (streamed_) {
        beginStreamedBody();
        streamed_->end();
    }
}

void CurlHttpClient::fail(CURLcode code) const {
    fail(code, errorText_[0] ? errorText_ : curl_easy_strerror(code));
}

void CurlHttpClient::fail(CURLcode code, std::string message) const {
    long verifyResult = 0;
    if (code == CURLE_PEER_FAILED_VERIFICATION)
        curl_easy_getinfo(handle_.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    fail(FailureNumber(code, verifyResult), std::move(message));
}

bool CurlHttpClient::failedUnanswered(CURLcode code) const {
    if (headBytesReceived_ != 0 || !body_.empty()) return false;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return true;
        default:
            return false;
    }
}

void CurlHttpClient::fail(std::int32_t number, std::string message, bool unanswered) const {
    // libcurl's messages name hosts and ports, not credentials; still, neither the account's
    // password, nor a proxy's credentials, nor an address's query (which may carry the
    // dealer's) may reach a report.
    ReplaceAll(message, password_, "***");
    for (const char* variable : kProxyVariables) {
        if (std::optional<std::string> credentials = CredentialsIn(std::getenv(variable))) {
            ReplaceAll(message, *credentials, "***");
        }
    }
    for (const std::string* address : {&url_, &address_}) {
        if (auto query = address->find('?'); query != std::string::npos) {
            ReplaceAll(message, std::string_view(*address).substr(query), "?***");
        }
    }
    if (unanswered) throw UnansweredRequest(number, kSource, message);
    throw Failure(number, kSource, message);
}

}  // namespace

CurlHttpClientFactory::CurlHttpClientFactory() : run_(std::make_shared<CurlRunState>()) {}

CurlHttpClientFactory::~CurlHttpClientFactory() = default;

std::unique_ptr<HttpClient> CurlHttpClientFactory::create(const HttpLimits& limits) {
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    return std::make_unique<CurlHttpClient>(run_, handle, limits);
}

}  // namespace trv::posix
