#include "HttpTransport.h"

// Asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <stdexcept>

#include "AnswerCompression.h"
#include "BodyBudget.h"
#include "CoreSizes.h"

namespace trv::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kIdleReadPiece = 2 * 1024;
// How long an accept waits when the process is out of descriptors or at its connection
// limit, before it tries again.
constexpr std::chrono::milliseconds kAcceptPause{100};
// A TLS close_notify is a courtesy; a peer that does not answer it is not waited for.
constexpr std::chrono::milliseconds kTlsShutdown{1'000};

auto Redirect(beast::error_code& error) {
    return asio::redirect_error(asio::use_awaitable, error);
}

HttpAnswer Refusal(int status, std::string text) {
    HttpAnswer answer;
    answer.status = status;
    answer.setContent(std::move(text), "text/plain; charset=utf-8");
    answer.closeConnection = true;
    return answer;
}

}  // namespace

// One open connection: its socket, for closing it from outside its own strand, and whether
// it sits between requests (which a drain closes at once).
struct OpenConnection {
    beast::tcp_stream* tcp = nullptr;
    bool idle = false;
    // Set on the connection's strand once its stream is gone.
    bool gone = false;
};

namespace {

// Runs work on the pool and resumes the awaiting coroutine on its own executor. The pending
// resumption counts as work of that executor, so the I/O threads do not end while a handler
// still runs.
template <class Work>
auto OnWorkers(asio::thread_pool& pool, Work work) {
    return asio::async_initiate<decltype(asio::use_awaitable),
                                void(std::exception_ptr, HttpAnswer)>(
        [&pool](auto resume, Work task) {
            auto guard = asio::make_work_guard(asio::get_associated_executor(resume));
            asio::post(pool, [resume = std::move(resume), task = std::move(task),
                              guard = std::move(guard)]() mutable {
                HttpAnswer answer;
                std::exception_ptr failure;
                try {
                    answer = task();
                } catch (...) {
                    failure = std::current_exception();
                }
                auto executor = guard.get_executor();
                asio::post(executor, [resume = std::move(resume), failure,
                                      answer = std::move(answer)]() mutable {
                    resume(failure, std::move(answer));
                });
            });
        },
        asio::use_awaitable, std::move(work));
}

// The socket belongs to its connection's strand; the close runs there, unless the
// connection has ended by then.
void CloseOn(const std::shared_ptr<OpenConnection>& open) {
    asio::post(open->tcp->get_executor(), [open] {
        if (open->gone) return;
        beast::error_code ignored;
        open->tcp->socket().shutdown(Tcp::socket::shutdown_both, ignored);
        open->tcp->socket().close(ignored);
    });
}

}  // namespace

struct HttpTransport::Impl {
    Impl(HttpTransport& owningTransport, RequestHandler& requestHandler,
         ConnectionLimits connectionLimits, asio::ssl::context* tlsContext, TrustedProxies trusted)
        : owner(owningTransport),
          handler(requestHandler),
          limits(connectionLimits),
          tls(tlsContext),
          proxies(std::move(trusted)),
          workers(limits.workerThreads == 0 ? DefaultCoreSizes().workerThreads
                                            : limits.workerThreads),
          writers(limits.writerThreads != 0   ? limits.writerThreads
                  : limits.workerThreads != 0 ? limits.workerThreads
                                              : DefaultCoreSizes().writerThreads),
          acceptor(asio::make_strand(io)),
          budget(limits.bodyMemoryBudget) {}

    asio::awaitable<void> acceptLoop();
    template <class Stream>
    asio::awaitable<void> serve(Stream& stream, OpenConnection& open, const std::string& peer);
    asio::awaitable<void> servePlain(Tcp::socket socket);
    asio::awaitable<void> serveTls(Tcp::socket socket);

    void track(const std::shared_ptr<OpenConnection>& open);
    void forget(const std::shared_ptr<OpenConnection>& open);
    void setIdle(OpenConnection& open, bool idle);
    // Closes the connections between requests, or all of them.
    void closeConnections(bool idleOnly);

    HttpTransport& owner;
    RequestHandler& handler;
    ConnectionLimits limits;
    asio::ssl::context* tls;
    TrustedProxies proxies;
    asio::io_context io;
    asio::thread_pool workers;
    asio::thread_pool writers;
    Tcp::acceptor acceptor;
    BodyBudget budget;
    std::vector<std::thread> ioThreads;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;

    mutable std::mutex mutex;
    bool stopping = false;
    std::condition_variable allClosed;
    std::unordered_set<std::shared_ptr<OpenConnection>> connections;
};

void HttpTransport::Impl::track(const std::shared_ptr<OpenConnection>& open) {
    std::lock_guard lock(mutex);
    connections.insert(open);
    // Accepted as everything was being closed: it goes too.
    if (stopping) CloseOn(open);
}

void HttpTransport::Impl::forget(const std::shared_ptr<OpenConnection>& open) {
    std::lock_guard lock(mutex);
    open->gone = true;
    connections.erase(open);
    if (connections.empty()) allClosed.notify_all();
}

void HttpTransport::Impl::setIdle(OpenConnection& open, bool idle) {
    std::lock_guard lock(mutex);
    open.idle = idle;
}

void HttpTransport::Impl::closeConnections(bool idleOnly) {
    std::lock_guard lock(mutex);
    if (!idleOnly) stopping = true;
    for (const auto& open : connections) {
        if (!idleOnly || open->idle) CloseOn(open);
    }
}

asio::awaitable<void> HttpTransport::Impl::acceptLoop() {
    asio::steady_timer pause(acceptor.get_executor());
    for (;;) {
        if (owner.openConnections() >= limits.maxConnections) {
            pause.expires_after(kAcceptPause);
            beast::error_code ignored;
            co_await pause.async_wait(Redirect(ignored));
            if (!acceptor.is_open()) co_return;
            continue;
        }
        beast::error_code error;
        // Temporaries in a co_await expression are not safe with this compiler's coroutines
        // (some are destroyed twice); everything passed is named first.
        const auto strand = asio::make_strand(io);
        Tcp::socket socket = co_await acceptor.async_accept(strand, Redirect(error));
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (error) {
            // Out of descriptors, or a connection that went before it was taken: try again
            // shortly rather than spin.
            pause.expires_after(kAcceptPause);
            beast::error_code ignored;
            co_await pause.async_wait(Redirect(ignored));
            continue;
        }
        // Answers are small and a kept connection carries the next request at once; waiting
        // to fill a segment would hold the second answer until the client's delayed
        // acknowledgement.
        socket.set_option(Tcp::no_delay(true), error);
        const auto executor = socket.get_executor();
        if (tls != nullptr) {
            asio::co_spawn(executor, serveTls(std::move(socket)), asio::detached);
        } else {
            asio::co_spawn(executor, servePlain(std::move(socket)), asio::detached);
        }
    }
}

asio::awaitable<void> HttpTransport::Impl::servePlain(Tcp::socket socket) {
    beast::error_code error;
    const Tcp::endpoint peer = socket.remote_endpoint(error);
    beast::tcp_stream stream(std::move(socket));
    auto open = std::make_shared<OpenConnection>();
    open->tcp = &stream;
    track(open);
    const std::string address = error ? std::string() : peer.address().to_string();
    co_await serve(stream, *open, address);
    stream.socket().shutdown(Tcp::socket::shutdown_both, error);
    stream.close();
    forget(open);
}

asio::awaitable<void> HttpTransport::Impl::serveTls(Tcp::socket socket) {
    beast::error_code error;
    const Tcp::endpoint peer = socket.remote_endpoint(error);
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto open = std::make_shared<OpenConnection>();
    open->tcp = &beast::get_lowest_layer(stream);
    track(open);
    // The handshake is part of the first request's head and shares its deadline.
    beast::get_lowest_layer(stream).expires_after(limits.requestHead);
    co_await stream.async_handshake(asio::ssl::stream_base::server, Redirect(error));
    // A peer that closes before it says anything (a balancer's port check) is no failure.
    if (error && error != asio::error::eof && error != asio::ssl::error::stream_truncated) {
        handler.logTlsFailure(peer.address().to_string(), error.message());
    }
    if (!error) {
        const std::string address = peer.address().to_string();
        co_await serve(stream, *open, address);
        beast::get_lowest_layer(stream).expires_after(kTlsShutdown);
        co_await stream.async_shutdown(Redirect(error));
    }
    beast::get_lowest_layer(stream).close();
    forget(open);
}

namespace {

// The head of a parsed request, as the service sees it.
HttpRequest RequestFromHead(const http::request<http::string_body>& head,
                            const TrustedProxies& proxies, const std::string& peer) {
    HttpRequest request;
    request.method = std::string(head.method_string());
    const std::string_view target(head.target().data(), head.target().size());
    request.target = std::string(target);
    const std::size_t question = target.find('?');
    request.path = DecodeUrlComponent(target.substr(0, question), false);
    if (question != std::string_view::npos) {
        request.query = ParseQueryText(target.substr(question + 1));
    }
    for (const auto& field : head) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.remoteAddress = proxies.clientOf(peer, request.headers);
    return request;
}

bool IsFramingError(const beast::error_code& error) {
    return error.category() == http::make_error_code(http::error::bad_method).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message &&
           error != http::error::need_more;
}

}  // namespace

// One connection's requests, one after the other, each held to the limits.
template <class Stream>
class Connection {
  public:
    using Parser = http::request_parser<http::string_body>;

    Connection(HttpTransport::Impl& server, Stream& stream, OpenConnection& open, std::string peer)
        : server_(server), stream_(stream), open_(open), peer_(std::move(peer)) {}

    asio::awaitable<void> run() {
        for (std::size_t served = 0; served < server_.limits.requestsPerConnection; ++served) {
            const bool more = co_await serveOne(served + 1 == server_.limits.requestsPerConnection);
            if (!more) co_return;
        }
    }

  private:
    beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }

    // Waits for the next request; false when the connection is to end instead.
    asio::awaitable<bool> awaitRequest() {
        if (buffer_.size() > 0) co_return true;
        if (server_.owner.draining()) co_return false;
        server_.setIdle(open_, true);
        // A drain that began before the connection was marked idle would miss it.
        if (server_.owner.draining()) co_return false;
        tcp().expires_after(server_.limits.keepAliveIdle);
        // An idle kept connection holds a small buffer, not one sized for an upload.
        buffer_.shrink_to_fit();
        const std::size_t got =
            co_await stream_.async_read_some(buffer_.prepare(kIdleReadPiece), Redirect(error_));
        buffer_.commit(got);
        server_.setIdle(open_, false);
        co_return !error_;
    }

    // Reads what has come, waiting at most the idle time and never past the deadline.
    asio::awaitable<bool> readMore(Clock::time_point deadline) {
        tcp().expires_at(std::min(Clock::now() + server_.limits.readIdle, deadline));
        const std::size_t got =
            co_await stream_.async_read_some(buffer_.prepare(kReadPiece), Redirect(error_));
        buffer_.commit(got);
        co_return !error_;
    }

    // Feeds the parser what the buffer holds; false on a framing or limit error.
    bool parse(Parser& parser, bool headOnly) {
        while (buffer_.size() > 0 && !parser.is_done() && !(headOnly && parser.is_header_done())) {
            const std::size_t used = parser.put(buffer_.data(), error_);
            buffer_.consume(used);
            if (error_ == http::error::need_more) {
                error_ = {};
                return true;
            }
            if (error_) return false;
            if (used == 0) break;
        }
        return true;
    }

    asio::awaitable<bool> send(HttpAnswer& answer, bool keepAlive, unsigned version,
                               std::string_view acceptEncoding) {
        http::response<http::string_body> response(static_cast<http::status>(answer.status),
                                                   version);
        if (!answer.contentType.empty()) {
            response.set(http::field::content_type, answer.contentType);
        }
        for (const auto& [name, value] : answer.headers) response.insert(name, value);
        if (ShouldCompress(acceptEncoding, answer.contentType, answer.body.size())) {
            if (auto packed = Gzip(answer.body)) {
                answer.body = std::move(*packed);
                response.set(http::field::content_encoding, "gzip");
                response.set(http::field::vary, "Accept-Encoding");
            }
        }
        answer.bodyBytesSent = answer.body.size();
        response.body() = std::move(answer.body);
        response.keep_alive(keepAlive);
        response.prepare_payload();
        http::response_serializer<http::string_body> serializer(response);
        // Each piece may wait its idle time for room, so a slow line can take a large
        // answer while a reader that stops is cut off.
        while (!serializer.is_done()) {
            tcp().expires_after(server_.limits.writeIdle);
            co_await http::async_write_some(stream_, serializer, Redirect(error_));
            if (error_) co_return false;
        }
        co_return true;
    }

    // Answers a request refused for its head, framing or size; the connection then ends.
    asio::awaitable<void> refuse(const HttpRequest& request, HttpAnswer& answer, unsigned version) {
        server_.handler.logExchange(request, answer);
        co_await send(answer, false, version, std::string_view());
    }

    // The refusal for a parser error, or nothing when the connection just ends (a timeout,
    // the peer gone).
    std::optional<HttpAnswer> refusalFor(const beast::error_code& error) const {
        if (error == http::error::header_limit)
            return Refusal(431, "The request head is too large.");
        if (error == http::error::body_limit) return Refusal(413, "The request body is too large.");
        if (IsFramingError(error)) return Refusal(400, "The request is malformed.");
        return std::nullopt;
    }

    // Serves one request; false when the connection is to end.
    asio::awaitable<bool> serveOne(bool last) {
        const bool arrived = co_await awaitRequest();
        if (!arrived) co_return false;
        const ConnectionLimits& limits = server_.limits;
        const Clock::time_point started = Clock::now();
        const Clock::time_point deadline = started + limits.requestHead;
        Parser parser;
        parser.header_limit(static_cast<std::uint32_t>(limits.headBytes));
        parser.body_limit(limits.bodyBytes);
        while (!parser.is_header_done()) {
            if (!parse(parser, true)) {
                if (auto refusal = refusalFor(error_)) {
                    HttpRequest unparsed;
                    unparsed.method = "-";
                    unparsed.remoteAddress = peer_;
                    unparsed.startedAt = started;
                    co_await refuse(unparsed, *refusal, 11);
                }
                co_return false;
            }
            if (parser.is_header_done()) break;
            const bool more = co_await readMore(deadline);
            if (!more) co_return false;
        }
        const auto& head = parser.get();
        const unsigned version = head.version();
        HttpRequest request = RequestFromHead(head, server_.proxies, peer_);
        request.serverDraining = server_.owner.draining();
        request.startedAt = started;
        if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > limits.headLines) {
            HttpAnswer refusal = Refusal(431, "The request has too many header lines.");
            co_await refuse(request, refusal, version);
            co_return false;
        }
        // A coding other than chunked leaves the body's end unknown: whatever follows could
        // be taken for the next request.
        if (head.count(http::field::transfer_encoding) > 0 && !parser.chunked()) {
            HttpAnswer refusal = Refusal(400, "The request's transfer coding is not supported.");
            co_await refuse(request, refusal, version);
            co_return false;
        }
        const bool hasBody = !parser.is_done();
        RequestHandler::Admission admission = server_.handler.admit(request);
        request.serviceAccount = admission.trusted;
        if (admission.refusal) {
            HttpAnswer answer = std::move(*admission.refusal);
            // A body left unread cannot be told apart from a next request.
            const bool keepAlive = !hasBody && head.keep_alive() && !server_.owner.draining() &&
                                   !answer.closeConnection && !last;
            server_.handler.logExchange(request, answer);
            const bool sent = co_await send(answer, keepAlive, version, std::string_view());
            co_return sent&& keepAlive;
        }
        BodyShare share;
        if (hasBody) {
            const bool received =
                co_await receiveBody(parser, request, admission.trusted, deadline, share);
            if (!received) co_return false;
        }
        const bool keepAlive = parser.get().keep_alive();
        const std::string acceptEncoding(parser.get()[http::field::accept_encoding]);
        request.body = std::move(parser.release().body());
        request.bodyBytes = request.body.size();

        HttpAnswer answer;
        try {
            auto work = [this, &request] { return server_.handler.answer(request); };
            answer = co_await OnWorkers(admission.writes ? server_.writers : server_.workers, work);
        } catch (const std::exception&) {
            answer = Refusal(500, "The server could not complete the request.");
        }
        if (answer.dropConnection) co_return false;
        const bool keep =
            keepAlive && !answer.closeConnection && !server_.owner.draining() && !last;
        // Logged before it goes: once the client has its answer, the line is written (a
        // log rotation that follows an answer finds it in the old file).
        server_.handler.logExchange(request, answer);
        const bool sent = co_await send(answer, keep, version, acceptEncoding);
        co_return sent&& keep;
    }

    // Reads the body within its limits; false (after any refusal) when the connection ends.
    asio::awaitable<bool> receiveBody(Parser& parser, const HttpRequest& request, bool trusted,
                                      Clock::time_point deadline, BodyShare& share) {
        const ConnectionLimits& limits = server_.limits;
        const unsigned version = parser.get().version();
        const std::size_t bodyLimit = trusted ? limits.bodyBytes : limits.bodyBytesWithoutAccount;
        const auto declared = parser.content_length();
        if (declared && *declared > bodyLimit) {
            HttpAnswer refusal = Refusal(413, "The request body is too large.");
            co_await refuse(request, refusal, version);
            co_return false;
        }
        parser.body_limit(bodyLimit);
        const std::size_t wanted = declared ? static_cast<std::size_t>(*declared) : 0;
        HttpAnswer busy = Refusal(503, "The server is busy; please send again later.");
        busy.setHeader("Retry-After", "5");
        if (!server_.budget.take(wanted)) {
            co_await refuse(request, busy, version);
            co_return false;
        }
        share = BodyShare(server_.budget, wanted);
        if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            http::response<http::empty_body> proceed(http::status::continue_, version);
            tcp().expires_after(limits.writeIdle);
            co_await http::async_write(stream_, proceed, Redirect(error_));
            if (error_) co_return false;
        }
        // Only the service account may send its body slowly; for everyone else it is part of
        // the request's deadline.
        const Clock::time_point bodyDeadline = trusted ? Clock::time_point::max() : deadline;
        for (;;) {
            if (!parse(parser, false)) {
                if (auto refusal = refusalFor(error_)) {
                    co_await refuse(request, *refusal, version);
                }
                co_return false;
            }
            if (parser.is_done()) co_return true;
            // A body in chunks takes its share as it grows.
            const std::size_t held = parser.get().body().size();
            if (held > share.bytes() && !share.grow(std::max(held - share.bytes(), kReadPiece))) {
                co_await refuse(request, busy, version);
                co_return false;
            }
            const bool more = co_await readMore(bodyDeadline);
            if (!more) co_return false;
        }
    }

    HttpTransport::Impl& server_;
    Stream& stream_;
    OpenConnection& open_;
    std::string peer_;
    beast::flat_buffer buffer_;
    beast::error_code error_;
};

template <class Stream>
asio::awaitable<void> HttpTransport::Impl::serve(Stream& stream, OpenConnection& open,
                                                 const std::string& peer) {
    Connection<Stream> connection(*this, stream, open, peer);
    co_await connection.run();
}

HttpTransport::HttpTransport(RequestHandler& handler, const std::string& host, int port,
                             ConnectionLimits limits, asio::ssl::context* tls,
                             TrustedProxies proxies)
    : impl_(std::make_unique<Impl>(*this, handler, limits, tls, std::move(proxies))) {
    beast::error_code error;
    Tcp::resolver resolver(impl_->io);
    const auto endpoints = resolver.resolve(
        host, std::to_string(port), Tcp::resolver::numeric_service | Tcp::resolver::passive, error);
    if (error || endpoints.empty()) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    const Tcp::endpoint endpoint = *endpoints.begin();
    Tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    // A new server may listen on the port beside the running one, which then drains and
    // stops: a restart with no moment in which an agent finds the port closed (an agent ends
    // its run on a connection it cannot make).
    using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
    if (!error) acceptor.set_option(ReusePort(true), error);
    if (!error) acceptor.bind(endpoint, error);
    // In a burst of clients a short queue drops their attempts, which they repeat a second
    // later.
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 error.message());
    }
}

HttpTransport::~HttpTransport() {
    stop();
}

int HttpTransport::port() const {
    beast::error_code error;
    return impl_->acceptor.local_endpoint(error).port();
}

std::size_t HttpTransport::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

void HttpTransport::start() {
    impl_->keepRunning.emplace(impl_->io.get_executor());
    asio::co_spawn(impl_->acceptor.get_executor(), impl_->acceptLoop(), asio::detached);
    const std::size_t threads =
        impl_->limits.ioThreads == 0 ? DefaultCoreSizes().ioThreads : impl_->limits.ioThreads;
    for (std::size_t i = 0; i < threads; ++i) {
        impl_->ioThreads.emplace_back([this] { impl_->io.run(); });
    }
}

void HttpTransport::drain(std::chrono::milliseconds deadline) {
    if (impl_->ioThreads.empty()) return;
    draining_ = true;
    asio::post(impl_->acceptor.get_executor(), [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->closeConnections(true);
    std::unique_lock lock(impl_->mutex);
    impl_->allClosed.wait_for(lock, deadline, [this] { return impl_->connections.empty(); });
    lock.unlock();
    stop();
}

void HttpTransport::stop() {
    if (impl_->ioThreads.empty()) return;
    draining_ = true;
    asio::post(impl_->acceptor.get_executor(), [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->closeConnections(false);
    // With every socket closed each connection ends at its next step (one whose handler
    // still runs, once it returns); the I/O threads return when none is left.
    impl_->keepRunning.reset();
    for (std::thread& thread : impl_->ioThreads) thread.join();
    impl_->ioThreads.clear();
    impl_->workers.join();
    impl_->writers.join();
}

}  // namespace trv::server
