#pragma once

// An HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client and the exchanges. It answers
// from a script, byte for byte: any status line and reason phrase, a stall that never
// answers, a connection dropped before or in the middle of an answer, an answer that
// trickles, a request left unread. It records every request it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trv::test {

struct ReceivedRequest {
    std::string method;
    std::string target;   // path and query, as sent
    std::string path;     // the target without its query
    std::string headers;  // the header lines, CR LF included
    std::string body;

    // The value of the first header of that name (case ignored); nothing when absent.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server does with one request: it writes `bytes`, then `trickle` a piece of
// `tricklePiece` bytes at a time, one every `trickleEvery`, and then closes, resets or holds
// the connection.
struct ScriptedAnswer {
    std::string bytes;   // written as they are
    bool close = false;  // close the connection after writing them
    bool stall = false;  // keep the connection open after writing them, and never answer again
    bool reset = false;  // reset the connection after writing them
    std::string trickle{};
    std::chrono::milliseconds trickleEvery{0};
    std::size_t tricklePiece = 1;
};

// A complete answer with Content-Length; `headers` are extra header lines, each ending CR LF.
ScriptedAnswer Reply(const std::string& statusLine, const std::string& body,
                     const std::string& headers = "");
// "HTTP/1.1 200 OK" with `body`.
ScriptedAnswer Ok(const std::string& body);
ScriptedAnswer Stall();
// Closes the connection without a word.
ScriptedAnswer Drop();
// Resets the connection once the request has arrived, as a crashed peer or a firewall does.
ScriptedAnswer Reset();
// "HTTP/1.1 200 OK" declaring the length of `body`, whose bytes then come `piece` at a time,
// a piece every `every`, and are never all sent when the client gives up first.
ScriptedAnswer Trickle(const std::string& body, std::chrono::milliseconds every,
                       std::size_t piece = 1);

class LoopbackHttpServer {
  public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:PORT" followed by `target`.
    std::string url(const std::string& target) const;

    // Answers for requests to `path`, in turn; the last one repeats. Paths without answers
    // get "404 Not Found".
    void answer(const std::string& path, std::vector<ScriptedAnswer> answers);
    // Decides every answer itself (takes precedence over the scripted answers).
    void handle(std::function<ScriptedAnswer(const ReceivedRequest&)> handler);
    // Reads requests to `path` no further than their head: their body, if any, is left in
    // the line (a large one holds its sender) and they are never answered. They are recorded
    // without a body.
    void neverRead(const std::string& path);

    std::vector<ReceivedRequest> requests() const;
    // The requests to one path.
    std::vector<ReceivedRequest> requestsTo(const std::string& path) const;

    // How many connections the server has accepted so far.
    std::size_t connectionsAccepted() const;
    // Waits until `count` connections have ended so far (closed or reset by the script, or
    // closed by the client) and are gone from the server's side; false when that has not
    // happened within `limit`.
    bool awaitConnectionsEnded(std::size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    struct Connection;
    void serve();
    ScriptedAnswer answerFor(const ReceivedRequest& request);
    bool process(Connection& connection);
    bool trickleDue(Connection& connection);

    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable endedChanged_;
    std::size_t accepted_ = 0;
    std::size_t ended_ = 0;
    std::map<std::string, std::vector<ScriptedAnswer>> script_;
    std::function<ScriptedAnswer(const ReceivedRequest&)> handler_;
    std::set<std::string> unreadPaths_;
    std::vector<ReceivedRequest> received_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int UnusedLoopbackPort();

}  // namespace trv::test
