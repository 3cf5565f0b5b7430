#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace trv::test {
namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client went away; nothing more to tell it
        done += static_cast<std::size_t>(n);
    }
}

int BoundLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        auto colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(line.substr(0, colon), name)) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
        start = end + 2;
    }
    return std::nullopt;
}

ScriptedAnswer Reply(const std::string& statusLine, const std::string& body,
                     const std::string& headers) {
    return {statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
            "\r\n" + body};
}

ScriptedAnswer Ok(const std::string& body) {
    return Reply("HTTP/1.1 200 OK", body);
}

ScriptedAnswer Stall() {
    return {"", false, true};
}

ScriptedAnswer Drop() {
    return {"", true, false};
}

struct LoopbackHttpServer::Connection {
    int fd;
    std::string buffer;
    bool stalled = false;
};

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = BoundLoopbackSocket(port_);
    ::listen(listener_, 16);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    char stop = 's';
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string LoopbackHttpServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void LoopbackHttpServer::answer(const std::string& path, std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_[path] = std::move(answers);
}

void LoopbackHttpServer::handle(std::function<ScriptedAnswer(const ReceivedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<ReceivedRequest> LoopbackHttpServer::requestsTo(const std::string& path) const {
    std::vector<ReceivedRequest> out;
    for (auto& request : requests()) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

ScriptedAnswer LoopbackHttpServer::answerFor(const ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    if (handler_) return handler_(request);
    auto it = script_.find(request.path);
    if (it == script_.end() || it->second.empty()) return Reply("HTTP/1.1 404 Not Found", "");
    ScriptedAnswer next = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return next;
}

// Answers every complete request in the connection's buffer; false once it is to close.
bool LoopbackHttpServer::process(Connection& connection) {
    for (;;) {
        auto headerEnd = connection.buffer.find("\r\n\r\n");
        if (headerEnd == std::string::npos) return true;
        ReceivedRequest request;
        std::string head = connection.buffer.substr(0, headerEnd + 2);
        auto lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        auto firstBlank = requestLine.find(' ');
        auto secondBlank = requestLine.find(' ', firstBlank + 1);
        request.method = requestLine.substr(0, firstBlank);
        request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        request.headers = head.substr(lineEnd + 2);
        std::size_t bodyLength = 0;
        if (auto length = request.header("Content-Length")) bodyLength = std::stoul(*length);
        if (connection.buffer.size() < headerEnd + 4 + bodyLength) return true;
        request.body = connection.buffer.substr(headerEnd + 4, bodyLength);
        connection.buffer.erase(0, headerEnd + 4 + bodyLength);

        ScriptedAnswer answer = answerFor(request);
        if (answer.stall) {
            connection.stalled = true;
            return true;
        }
        WriteAll(connection.fd, answer.bytes);
        if (answer.close) return false;
    }
}

void LoopbackHttpServer::serve() {
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        std::vector<pollfd> watched{{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (auto& connection : connections) watched.push_back({connection->fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents) break;
        if (watched[1].revents & POLLIN) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections.push_back(std::make_unique<Connection>(Connection{fd, {}}));
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            Connection& connection = *connections[i - 2];
            char chunk[65536];
            ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
            bool keep = n > 0;
            if (keep && !connection.stalled) {
                connection.buffer.append(chunk, static_cast<std::size_t>(n));
                keep = process(connection);
            }
            if (!keep) {
                ::close(connection.fd);
                connection.fd = -1;
            }
        }
        std::erase_if(connections, [](const auto& connection) { return connection->fd < 0; });
    }
    for (auto& connection : connections) ::close(connection->fd);
}

int UnusedLoopbackPort() {
    int port = 0;
    int fd = BoundLoopbackSocket(port);
    ::close(fd);
    return port;
}

}  // namespace trv::test
