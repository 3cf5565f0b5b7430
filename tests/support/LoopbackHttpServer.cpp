/*
 * Runs a small scripted HTTP server on one background thread, which accepts connections, reads
 * requests and writes answers. Each round of serve waits for readable sockets or the next due
 * trickle, then hands received bytes to process, which cuts whole requests out of the connection's
 * buffer and asks answerFor what to send. Answers sent in pieces are continued by trickleDue.
 * Connections belong to the server thread alone and need no lock; the script, the handler, the
 * recorded requests and the counters are shared with the test's threads under mutex_.
 */
#include "LoopbackHttpServer.h"

#include "LoopbackSockets.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <utility>

namespace trv::test {
namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter because std::tolower is undefined for negative values, which a plain
        // char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        // A last line without CR LF still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        auto colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(line.substr(0, colon), name)) {
            std::string value = line.substr(colon + 1);
            // Only leading blanks go: "Content-Length: 5" gives "5". For a value that is all
            // blanks, find_first_not_of gives npos and erase empties it.
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
        start = end + 2;
    }
    return std::nullopt;
}

ScriptedAnswer Reply(const std::string& statusLine, const std::string& body,
                     const std::string& headers) {
    // The length line comes first and the empty line last, so `headers` may be empty. A body of
    // "hi" gives "Content-Length: 2". The connection stays open for further requests.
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

ScriptedAnswer Reset() {
    return {"", true, false, true};
}

ScriptedAnswer Trickle(const std::string& body, std::chrono::milliseconds every,
                       std::size_t piece) {
    ScriptedAnswer answer{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n"};
    answer.trickle = body;
    answer.trickleEvery = every;
    // A piece of 0 bytes would never move the answer forward, so at least 1 is sent each time.
    answer.tricklePiece = std::max<std::size_t>(piece, 1);
    answer.close = true;
    return answer;
}

// What the server thread keeps for one client. The buffer holds bytes not yet consumed as a whole
// request, and `reset` tells serve how to end the connection once process or trickleDue returns
// false.
struct LoopbackHttpServer::Connection {
    sockets::Socket socket;
    std::string buffer;
    bool stalled = false;
    bool reset = false;
    bool unread = false;  // the server reads nothing more from it
    // An answer being trickled, and what follows its last byte.
    ScriptedAnswer trickling{};
    std::size_t trickled = 0;
    std::chrono::steady_clock::time_point nextPieceAt{};
};

LoopbackHttpServer::LoopbackHttpServer() {
    // Listening comes before the thread starts, so port_ is set by the time serve or url uses it.
    listener_ = sockets::ListenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

// The server thread waits on its sockets alone: a connection of our own wakes it to stop.
LoopbackHttpServer::~LoopbackHttpServer() {
    // The flag must be set before the connection is made; otherwise the thread could accept it as
    // an ordinary client and go back to waiting.
    stopping_ = true;
    sockets::Socket wake = sockets::ConnectToLoopback(port_);
    // The listener is closed only after the join, because serve uses it until it ends.
    thread_.join();
    if (wake != sockets::kNoSocket) sockets::Close(wake);
    sockets::Close(listener_);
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

void LoopbackHttpServer::neverRead(const std::string& path) {
    std::lock_guard lock(mutex_);
    unreadPaths_.insert(path);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<ReceivedRequest> LoopbackHttpServer::requestsTo(const std::string& path) const {
    std::vector<ReceivedRequest> out;
    // requests() returns a copy taken under the lock, so the filtering itself needs none.
    for (auto& request : requests()) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

std::size_t LoopbackHttpServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool LoopbackHttpServer::awaitConnectionsEnded(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The count runs from the server's start, not from this call, so it returns at once when
    // enough connections have already ended.
    return endedChanged_.wait_for(lock, limit, [&] { return ended_ >= count; });
}

ScriptedAnswer LoopbackHttpServer::answerFor(const ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    // The handler runs with mutex_ held, so it must not call members of this server that lock it,
    // such as requests() or answer().
    if (handler_) return handler_(request);
    auto it = script_.find(request.path);
    if (it == script_.end() || it->second.empty()) return Reply("HTTP/1.1 404 Not Found", "");
    ScriptedAnswer next = it->second.front();
    // The last answer is kept: a script of A and B gives A, B, B and so on.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return next;
}

// Answers every complete request in the connection's buffer; false once it is to close.
bool LoopbackHttpServer::process(Connection& connection) {
    for (;;) {
        auto headerEnd = connection.buffer.find("\r\n\r\n");
        if (headerEnd == std::string::npos) return true;
        ReceivedRequest request;
        // The extra 2 keeps the CR LF of the last header line and leaves out the empty line.
        std::string head = connection.buffer.substr(0, headerEnd + 2);
        auto lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        auto firstBlank = requestLine.find(' ');
        auto secondBlank = requestLine.find(' ', firstBlank + 1);
        request.method = requestLine.substr(0, firstBlank);
        // In "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so 6 characters from index 4 give
        // "/a?x=1", and the path becomes "/a".
        request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        request.headers = head.substr(lineEnd + 2);
        {
            // The lock ends with this block, because answerFor takes the same mutex further down.
            std::lock_guard lock(mutex_);
            if (unreadPaths_.count(request.path) != 0) {
                received_.push_back(request);
                connection.unread = true;
                return true;
            }
        }
        std::size_t bodyLength = 0;
        if (auto length = request.header("Content-Length")) bodyLength = std::stoul(*length);
        // An incomplete body leaves the buffer alone, and the head is parsed again when more bytes
        // come. With headerEnd at 40 and a length of 10, 54 bytes are needed. The request is
        // recorded only once it is whole.
        if (connection.buffer.size() < headerEnd + 4 + bodyLength) return true;
        request.body = connection.buffer.substr(headerEnd + 4, bodyLength);
        // Removing the request puts a following one, if already received, at the start of the
        // buffer for the next pass.
        connection.buffer.erase(0, headerEnd + 4 + bodyLength);

        ScriptedAnswer answer = answerFor(request);
        sockets::SendAll(connection.socket, answer.bytes);
        if (!answer.trickle.empty()) {
            connection.trickling = answer;
            connection.trickled = 0;
            // The head is out already; the first piece follows one interval later. Further
            // requests in the buffer wait until trickleDue calls process again.
            connection.nextPieceAt = std::chrono::steady_clock::now() + answer.trickleEvery;
            return true;
        }
        if (answer.stall) {
            connection.stalled = true;
            return true;
        }
        // Has an effect only together with `close`, as in Reset(): serve looks at it when it ends
        // the connection.
        connection.reset = answer.reset;
        if (answer.close) return false;
    }
}

// Writes the next piece of a trickled answer when its time has come; false once the
// connection is to close.
bool LoopbackHttpServer::trickleDue(Connection& connection) {
    ScriptedAnswer& answer = connection.trickling;
    if (answer.trickle.empty() || std::chrono::steady_clock::now() < connection.nextPieceAt)
        return true;
    sockets::SendAll(connection.socket,
                     answer.trickle.substr(connection.trickled, answer.tricklePiece));
    // Ten bytes in pieces of 4 go out as 4, 4 and 2, and min stops the count at 10.
    connection.trickled =
        std::min(connection.trickled + answer.tricklePiece, answer.trickle.size());
    // Counting from the planned time, not from now, keeps a late round from shifting the schedule;
    // pieces overdue go out one per round.
    connection.nextPieceAt += answer.trickleEvery;
    if (connection.trickled < answer.trickle.size()) return true;
    // Clearing the answer before process runs marks the trickle as over and leaves room for a new
    // one, while the copy keeps the flags needed below.
    const ScriptedAnswer finished = std::exchange(answer, ScriptedAnswer{});
    if (finished.stall) {
        connection.stalled = true;
        return true;
    }
    connection.reset = finished.reset;
    return !finished.close && process(connection);
}

void LoopbackHttpServer::serve() {
    std::vector<std::unique_ptr<Connection>> connections;
    auto close = [this](Connection& connection) {
        if (connection.reset) {
            sockets::Reset(connection.socket);
        } else {
            sockets::Close(connection.socket);
        }
        // The marker makes later steps of the same round skip this connection until it is erased
        // at the round's end.
        connection.socket = sockets::kNoSocket;
        {
            std::lock_guard lock(mutex_);
            ++ended_;
        }
        endedChanged_.notify_all();
    };
    for (;;) {
        // Connections left unread are not watched: their peer's bytes stay in the line.
        std::vector<sockets::Socket> watched{listener_};
        std::vector<Connection*> watchedConnections{nullptr};
        int wait = -1;  // until a socket can be read, or the next trickled byte is due
        const auto now = std::chrono::steady_clock::now();
        for (auto& connection : connections) {
            if (!connection->trickling.trickle.empty()) {
                // Rounding up avoids waking just before a piece is due and spinning with waits of
                // 0. Overdue pieces are held at 0, since a negative wait means no limit. With
                // pieces due in 30 and 12 ms, the wait is 12.
                const auto due =
                    std::chrono::ceil<std::chrono::milliseconds>(connection->nextPieceAt - now);
                const int dueIn = static_cast<int>(std::max<std::int64_t>(due.count(), 0));
                wait = wait < 0 ? dueIn : std::min(wait, dueIn);
            }
            if (connection->unread) continue;
            watched.push_back(connection->socket);
            watchedConnections.push_back(connection.get());
        }
        std::vector<bool> readable = sockets::WaitUntilReadable(watched, wait);
        for (auto& connection : connections) {
            if (connection->socket != sockets::kNoSocket && !trickleDue(*connection))
                close(*connection);
        }
        if (readable[0]) {
            sockets::Socket accepted = sockets::Accept(listener_);
            if (stopping_) {
                if (accepted != sockets::kNoSocket) sockets::Close(accepted);
                break;
            }
            if (accepted != sockets::kNoSocket) {
                // A new connection is not in this round's watched list, so its first bytes are
                // read in the next round. Being held by pointer, the connections do not move when
                // the vector grows.
                connections.push_back(std::make_unique<Connection>(Connection{accepted, {}}));
                std::lock_guard lock(mutex_);
                ++accepted_;
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!readable[i]) continue;
            Connection& connection = *watchedConnections[i];
            // The trickle step above may have closed it since the wait.
            if (connection.socket == sockets::kNoSocket) continue;
            char chunk[65536];
            long n = sockets::Receive(connection.socket, chunk, sizeof chunk);
            bool keep = n > 0;
            // A stalled connection is still read, its bytes thrown away, so that the client's
            // closing is noticed.
            if (keep && !connection.stalled) {
                connection.buffer.append(chunk, static_cast<std::size_t>(n));
                // Requests that come while an answer trickles wait for its end.
                if (connection.trickling.trickle.empty()) keep = process(connection);
            }
            if (!keep) close(connection);
        }
        // Erasing waits until here because watchedConnections holds plain pointers to these
        // objects.
        std::erase_if(connections, [](const auto& connection) {
            return connection->socket == sockets::kNoSocket;
        });
    }
    // Connections still open when the server stops are closed directly and do not count as ended.
    for (auto& connection : connections) {
        if (connection->socket != sockets::kNoSocket) sockets::Close(connection->socket);
    }
}

int UnusedLoopbackPort() {
    int port = 0;
    // The listening call fills in `port`, and closing the socket straight away leaves that number
    // without a listener.
    sockets::Close(sockets::ListenOnLoopback(port));
    return port;
}

}  // namespace trv::test
