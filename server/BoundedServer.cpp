#include "BoundedServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace trv::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks whether the server is stopping.
constexpr milliseconds kStopCheckInterval{100};
constexpr std::size_t kReadBufferBytes = 4096;

void NumericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// The connection as httplib reads and writes it. Every wait is bounded by its idle time and,
// while a request is being read, by the request's deadline.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(socket_t sock, const ConnectionLimits& limits, std::function<bool()> stopping)
        : sock_(sock), limits_(limits), stopping_(std::move(stopping)) {}

    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    // Nothing more goes out: every write fails, so httplib ends the connection.
    void dropWrites() { dropped_ = true; }
    bool dropped() const { return dropped_; }
    void liftDeadline() { deadline_.reset(); }

    // Waits between requests; a request already read ahead counts as arrived.
    bool awaitRequest() const {
        return buffered() > 0 || await(POLLIN, limits_.keepAliveIdle, false);
    }

    bool is_readable() const override {
        return buffered() > 0 || await(POLLIN, limits_.readIdle, true);
    }
    bool is_writable() const override { return await(POLLOUT, limits_.writeIdle, false); }

    ssize_t read(char* ptr, size_t size) override {
        if (buffered() == 0) {
            if (!await(POLLIN, limits_.readIdle, true)) return -1;
            // httplib reads a request head byte by byte; large reads go straight through.
            if (size >= kReadBufferBytes) return receive(ptr, size);
            const ssize_t got = receive(buffer_, kReadBufferBytes);
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, buffered());
        std::memcpy(ptr, buffer_ + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (dropped_) return -1;
        if (!await(POLLOUT, limits_.writeIdle, false)) return -1;
        ssize_t sent = 0;
        do {
            sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            NumericAddress(address, length, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            NumericAddress(address, length, ip, port);
        }
    }

    socket_t socket() const override { return sock_; }

  private:
    std::size_t buffered() const { return end_ - begin_; }

    ssize_t receive(char* into, std::size_t size) {
        ssize_t got = 0;
        do {
            got = ::recv(sock_, into, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    // True when the socket is ready for events (or has failed, which the next call reports)
    // before the idle time, the request's deadline when it applies, or a stop.
    bool await(short events, milliseconds idle, bool withinDeadline) const {
        Clock::time_point until = Clock::now() + idle;
        if (withinDeadline && deadline_) until = std::min(until, *deadline_);
        for (;;) {
            if (stopping_()) return false;
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{sock_, events, 0};
            const int ready =
                ::poll(&entry, 1, static_cast<int>(std::min(left, kStopCheckInterval).count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::function<bool()> stopping_;
    std::optional<Clock::time_point> deadline_;
    bool dropped_ = false;
    char buffer_[kReadBufferBytes] = {};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The connection a worker is serving; handlers run on the worker's thread.
thread_local DeadlineStream* tServedStream = nullptr;

class ServedStreamScope {
  public:
    explicit ServedStreamScope(DeadlineStream& stream) { tServedStream = &stream; }
    ~ServedStreamScope() { tServedStream = nullptr; }
    ServedStreamScope(const ServedStreamScope&) = delete;
    ServedStreamScope& operator=(const ServedStreamScope&) = delete;
};

}  // namespace

void BoundedServer::dropAnswer() {
    if (tServedStream) tServedStream->dropWrites();
}

BoundedServer::BoundedServer(ConnectionLimits limits,
                             std::function<bool(const httplib::Request&)> trusted)
    : limits_(limits), trusted_(std::move(trusted)) {
    const std::size_t workers = std::max<std::size_t>(1, limits_.workerThreads);
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // httplib also puts these on each accepted socket; the stream above does the waiting.
    set_read_timeout(limits_.readIdle);
    set_write_timeout(limits_.writeIdle);
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits_.keepAliveIdle).count());
    set_keep_alive_max_count(limits_.requestsPerConnection);
}

void BoundedServer::widenAcceptQueue() {
    // Listening again on a listening socket only changes the length of its queue.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, limits_, [this] { return svr_sock_ == INVALID_SOCKET; });
    const ServedStreamScope scope(stream);
    bool served = false;
    for (std::size_t left = limits_.requestsPerConnection; left > 0; --left) {
        if (!stream.awaitRequest()) break;
        stream.setDeadline(Clock::now() + limits_.requestHead);
        bool connectionClosed = false;
        served = process_request(stream, left == 1, connectionClosed,
                                 [this, &stream](httplib::Request& request) {
                                     if (trusted_(request)) stream.liftDeadline();
                                 });
        if (!served || connectionClosed || stream.dropped()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace trv::server
