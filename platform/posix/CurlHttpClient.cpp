#include "CurlHttpClient.h"

#include <curl/curl.h>

#include <cstdint>
#include <string_view>

#include "HttpCharset.h"
#include "platform/Failure.h"

namespace trv::posix {
namespace {

constexpr const char* kSource = "libcurl";

// Transport failures carry the numbers the Windows HTTP client raises for the same kind of
// failure (HRESULTs of the WinINet codes), so that support staff read one set of numbers.
std::int32_t FailureNumber(CURLcode code) {
    auto fromInternetCode = [](std::int32_t internetCode) {
        return static_cast<std::int32_t>(0x80070000u | static_cast<std::uint32_t>(internetCode));
    };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return fromInternetCode(12007);  // name not resolved
        case CURLE_COULDNT_CONNECT:
            return fromInternetCode(12029);  // cannot connect
        case CURLE_OPERATION_TIMEDOUT:
            return fromInternetCode(12002);  // timed out
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return fromInternetCode(12030);  // connection aborted
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:     // also an answer without an HTTP/1.x status line
            return fromInternetCode(12152);  // invalid server response
        case CURLE_URL_MALFORMAT:
            return fromInternetCode(12005);  // invalid URL
        case CURLE_OUT_OF_MEMORY:
            return 7;
        default:
            return fromInternetCode(12004);  // internal error
    }
}

void replaceAll(std::string& text, std::string_view secret, std::string_view mask) {
    if (secret.empty()) return;
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
        text.replace(at, secret.size(), mask);
    }
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient(CURL* handle, const HttpTimeouts& timeouts, long& authSchemes)
        : handle_(handle), timeouts_(timeouts), authSchemes_(authSchemes) {}

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override {
        method_ = method;
        url_ = url;
        user_ = user;
        password_ = password;
        opened_ = true;
        clearAnswer();
    }

    void send(std::string_view body) override;

    int status() const override { return status_; }
    std::string statusText() const override { return reason_; }
    std::string responseText() const override { return DecodeBody(body_, charset_); }

  private:
    void clearAnswer() {
        status_ = 0;
        reason_.clear();
        body_.clear();
        charset_.clear();
    }
    void configure(std::string_view body, curl_slist* headers);
    [[noreturn]] void fail(CURLcode code) const;

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);

    std::unique_ptr<CURL, CurlDeleter> handle_;
    HttpTimeouts timeouts_;
    long& authSchemes_;
    std::string method_, url_, user_, password_;
    bool opened_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};

    int status_ = 0;
    std::string reason_;
    std::string body_;
    std::string charset_;
};

std::size_t CurlHttpClient::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<CurlHttpClient*>(self)->body_.append(data, size * count);
    return size * count;
}

// Every status line starts a new answer (after "100 Continue", an authentication round or
// an interim reply): only the last one's reason phrase and body count.
std::size_t CurlHttpClient::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        client.clearAnswer();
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

void CurlHttpClient::configure(std::string_view body, curl_slist* headers) {
    CURL* curl = handle_.get();
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connect.count()));
    // A line that carries nothing in either direction for the stall time is dead; a slow
    // one that still moves a byte a second goes on however long the transfer takes.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.stall.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, authSchemes_);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttpClient::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlHttpClient::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    if (method_ == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        return;
    }
    // The body is handed over without a copy: it stays alive until send returns.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_ == "POST" ? nullptr : method_.c_str());
}

void CurlHttpClient::send(std::string_view body) {
    if (!opened_) {
        throw Failure(error::kInvalidProcedureCall, kSource, "The request was not opened");
    }
    clearAnswer();
    errorText_[0] = '\0';
    // libcurl labels a POST body as a form unless told otherwise, and waits for a
    // "100 Continue" before a large one; the body is plain UTF-8 text and goes at once.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    if (list && method_ != "GET") {
        curl_slist* longer = curl_slist_append(list, "Content-Type: text/plain; charset=UTF-8");
        if (longer) list = longer;
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);
    configure(body, headers.get());

    CURLcode code = curl_easy_perform(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, nullptr);
    if (code != CURLE_OK) fail(code);

    long offered = 0;
    if (status_ != 401 &&
        curl_easy_getinfo(handle_.get(), CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK &&
        offered == static_cast<long>(CURLAUTH_BASIC)) {
        authSchemes_ = static_cast<long>(CURLAUTH_BASIC);
    }

    char* contentType = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
        contentType) {
        charset_ = CharsetOf(contentType);
    }
}

void CurlHttpClient::fail(CURLcode code) const {
    std::string message = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    // libcurl's messages name hosts and ports, not credentials; still, neither the account's
    // password nor an address's query (which may carry the dealer's) may reach a report.
    replaceAll(message, password_, "***");
    if (auto query = url_.find('?'); query != std::string::npos) {
        replaceAll(message, std::string_view(url_).substr(query), "?***");
    }
    throw Failure(FailureNumber(code), kSource, message);
}

}  // namespace

CurlHttpClientFactory::CurlHttpClientFactory() : authSchemes_(static_cast<long>(CURLAUTH_ANY)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttpClientFactory::~CurlHttpClientFactory() {
    curl_global_cleanup();
}

std::unique_ptr<HttpClient> CurlHttpClientFactory::create(const HttpTimeouts& timeouts) {
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    return std::make_unique<CurlHttpClient>(handle, timeouts, authSchemes_);
}

}  // namespace trv::posix
