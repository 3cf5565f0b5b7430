#include "CurlHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "CurlAddresses.h"
#include "CurlFailureNumbers.h"
#include "CurlTransfer.h"
#include "HttpCharset.h"
#include "SocketTraffic.h"
#include "base/Text.h"
#include "platform/Failure.h"
#include "platform/HttpRedirects.h"
#include "shared/BufferingHttpClient.h"
#include "shared/ContentType.h"
#include "shared/InternetCodes.h"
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

void ReplaceAll(std::string& text, std::string_view secret, std::string_view mask) {
    if (secret.empty()) return;
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
        text.replace(at, secret.size(), mask);
    }
}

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
          transfer_(limits.stall) {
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

    // The body of the transfer under way, and where the answer's body goes while it
    // arrives, in a streamed send.
    BodySource* source_ = nullptr;
    StreamedAnswer* streamed_ = nullptr;
    CurlTransfer transfer_;
};

std::size_t CurlHttpClient::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    const std::size_t length = size * count;
    // libcurl hands over the decoded bytes of a compressed answer, in small pieces: the
    // limit is on what it inflates to, and a bomb stops there without being held whole.
    if (client.transfer_.answer.bytes + length > client.limits_.maxAnswerBytes) {
        client.transfer_.tooLarge = true;
        return 0;  // stops the transfer
    }
    // An answer that says it is too large is refused at its first piece; one that says its
    // length gets one allocation, instead of doubling up to it. A compressed answer's length
    // is that of its coded bytes, which says neither.
    curl_off_t declared = -1;
    if (client.transfer_.answer.bytes == 0 && !client.transfer_.answer.encoded &&
        curl_easy_getinfo(client.handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
            CURLE_OK &&
        declared > 0) {
        if (static_cast<std::uint64_t>(declared) > client.limits_.maxAnswerBytes) {
            client.transfer_.tooLarge = true;
            return 0;
        }
        if (!client.streamed_) client.body_.reserve(static_cast<std::size_t>(declared));
    }
    client.transfer_.answer.bytes += length;
    if (!client.streamed_) {
        client.body_.append(data, length);
        return length;
    }
    try {
        client.beginStreamedBody();
        client.streamed_->add(std::string_view(data, length));
    } catch (...) {
        client.transfer_.sinkFailure = std::current_exception();
        return 0;
    }
    return length;
}

// The answer's body begins at the sink once per answer: at its first byte, or at its end
// for an answer without a body.
void CurlHttpClient::beginStreamedBody() {
    if (transfer_.answer.bodyBegun) return;
    transfer_.answer.bodyBegun = true;
    curl_off_t declared = -1;
    if (transfer_.answer.encoded ||
        curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) !=
            CURLE_OK) {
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
        client.transfer_.stopped = true;
        return 1;  // stops the transfer
    }
    if (!client.transfer_.watch.started() && !client.handshakeAlive()) {
        client.transfer_.handshakeStalled = true;
        return 1;  // stops the transfer
    }
    const auto counters = static_cast<std::uint64_t>(downloaded + uploaded);
    client.transfer_.bodyBytesMoved += counters >= client.transfer_.bodyCounters
                                           ? counters - client.transfer_.bodyCounters
                                           : counters;
    client.transfer_.bodyCounters = counters;
    if (client.transfer_.watch.alive(
            TransferWatch::Clock::now(),
            client.transfer_.bodyBytesMoved + client.transfer_.headBytesReceived)) {
        return 0;
    }
    client.transfer_.stalled = true;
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
    if (client.transfer_.roundStarted && !client.transfer_.roundAnswered &&
        client.method_ != "GET") {
        client.transfer_.resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    client.transfer_.watch.start(
        TransferWatch::Clock::now(),
        client.transfer_.bodyBytesMoved + client.transfer_.headBytesReceived);
    client.transfer_.roundStarted = true;
    client.transfer_.roundAnswered = false;
    return CURL_PREREQFUNC_OK;
}

// Keeps the socket libcurl made for a connection of this request, whose bytes tell how its
// handshake goes. libcurl calls this only while the request is under way. Where it tried
// several addresses and the last socket is not the one that connected, the count stays 0,
// and the handshake must then be done within the stall time.
int CurlHttpClient::onSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN) client.transfer_.socket = socket;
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
    if (!transfer_.secure || !serverConnectionStands()) return true;
    const auto now = TransferWatch::Clock::now();
    const std::uint64_t moved = BytesMovedOn(static_cast<int>(transfer_.socket));
    if (!transfer_.handshakeWatch.started()) {
        transfer_.handshakeWatch.start(now, moved);
        return true;
    }
    return transfer_.handshakeWatch.alive(now, moved);
}

// A port that stays silent is no TLS server at all; one that moves next to nothing is a line
// as good as dead, as it would be in any other part of the request.
std::string CurlHttpClient::handshakeDeathText() const {
    const std::string name = ServerOf(address_, "the server");
    if (transfer_.handshakeWatch.silent()) return NoTlsAnswerText(name, limits_.stall);
    return transfer_.handshakeWatch.deathText() + " in the TLS handshake with " + name;
}

// Every status line starts a new answer (after "100 Continue", an authentication round or
// an interim reply): only the last one's reason phrase and body count.
std::size_t CurlHttpClient::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    std::string_view line(data, size * count);
    client.transfer_.headEnded = line == "\r\n" || line == "\n";
    client.transfer_.headBytesReceived += line.size();
    client.transfer_.roundAnswered = true;
    if (const auto coding = HeaderValue(line, "Content-Encoding")) {
        client.transfer_.answer.encoded =
            !coding->empty() && !EqualsIgnoringCase(*coding, "identity");
    }
    if (HeaderValue(line, "Via")) client.transfer_.answer.relayed = true;
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        const auto value = HeaderValue(line, name);
        if (value && ContainsIgnoringCase(*value, "keep-alive"))
            client.transfer_.answer.keepAliveSaid = true;
    }
    if (line.starts_with("HTTP/")) {
        client.clearAnswer();
        client.transfer_.answer = {};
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
        client.transfer_.sourceFailure = std::current_exception();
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
    if (!client.transfer_.roundAnswered) {
        client.transfer_.resendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    try {
        client.source_->restart();
    } catch (...) {
        client.transfer_.sourceFailure = std::current_exception();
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
    errorText_[0] = '\0';
    transfer_ = CurlTransfer(limits_.stall);
    const std::optional<UrlOrigin> server = OriginOf(address_);
    transfer_.secure = server && server->scheme == "https";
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
    run_->lastConnectionHolds = !transfer_.answer.relayed || transfer_.answer.keepAliveSaid;
    source_ = nullptr;
    if (transfer_.sourceFailure)
        std::rethrow_exception(std::exchange(transfer_.sourceFailure, nullptr));
    if (transfer_.sinkFailure)
        std::rethrow_exception(std::exchange(transfer_.sinkFailure, nullptr));
    if (code != CURLE_OK) {
        if (transfer_.tooLarge) {
            body_.clear();
            body_.shrink_to_fit();
            throw Failure(kAnswerTooLargeNumber, kSource,
                          AnswerTooLargeText(limits_.maxAnswerBytes));
        }
        if (transfer_.stalled) fail(CURLE_OPERATION_TIMEDOUT, transfer_.watch.deathText());
        if (transfer_.handshakeStalled) fail(CURLE_OPERATION_TIMEDOUT, handshakeDeathText());
        if (transfer_.stopped) {
            body_.clear();
            fail(kTransferStoppedNumber, kTransferStoppedText);
        }
        if (transfer_.resendRefused) {
            fail(CurlFailureNumber(CURLE_GOT_NOTHING, 0),
                 "The server closed the connection without answering", true);
        }
        if (failedUnanswered(code)) {
            fail(CurlFailureNumber(code, 0), errorText_[0] ? errorText_ : curl_easy_strerror(code),
                 true);
        }
        // The body's own writing refuses only what is too large (above): any other write
        // error of a compressed answer is libcurl's decoder finding bytes after its end.
        if (transfer_.answer.encoded && code == CURLE_WRITE_ERROR) {
            fail(kUndecodableAnswerNumber,
                 UndecodableAnswerText("bytes follow the end of its compressed data"));
        }
        if (transfer_.answer.encoded && code == CURLE_BAD_CONTENT_ENCODING) {
            fail(kUndecodableAnswerNumber,
                 UndecodableAnswerText(errorText_[0] ? errorText_ : curl_easy_strerror(code)));
        }
        if (code == CURLE_OUT_OF_MEMORY && !transfer_.headEnded) {
            fail(internet::FailureNumber(internet::kHeaderSizeOverflow),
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
    fail(CurlFailureNumber(code, verifyResult), std::move(message));
}

bool CurlHttpClient::failedUnanswered(CURLcode code) const {
    if (transfer_.headBytesReceived != 0 || !body_.empty()) return false;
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
