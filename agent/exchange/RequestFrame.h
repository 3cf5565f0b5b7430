#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "AgentRun.h"
#include "platform/HttpClient.h"

namespace trv::agent {

// A header an exchange adds to its request.
struct RequestHeader {
    std::string name;
    std::string value;
};

// The answer to one exchange.
struct HttpAnswer {
    int status = 0;
    std::string reason;  // the reason phrase as received
    std::string text;    // the body as text

    bool successful() const { return status >= 200 && status <= 299; }
    // "404 Not Found", or the code alone when the server gave no reason phrase.
    std::string statusLine() const {
        return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
    }
};

// The frame every exchange goes through: one HTTP client per procedure, opened with the
// service account, synchronous. A procedure that makes two exchanges makes both through
// the same frame, so on the same client. The client goes when the frame does.
class RequestFrame {
  public:
    // Obtains the client; when none can be created the frame goes on without one and the
    // first exchange fails as a call on a missing object does.
    RequestFrame(AgentRun& run, HttpClientFactory& clients);

    // Opens, sends and reads one exchange, without judging its status. A request that got
    // no byte of an answer (refused, reset or closed first, a kept connection included) is
    // tried again: at once, then after growing pauses, in which the windows are served, up
    // to the service account's RetrySeconds; each failed try is logged. Every exchange may
    // be repeated: the reads change nothing, the upload carries its idempotency key (the
    // same on every try), and the purge and the marking name what they confirm.
    HttpAnswer exchange(const std::string& method, const std::string& url, std::string_view body,
                        std::span<const RequestHeader> headers = {});
    // The same with a body produced while it is sent.
    HttpAnswer exchange(const std::string& method, const std::string& url, BodySource& body,
                        std::span<const RequestHeader> headers = {});

    // One exchange with the status test: a reason phrase other than "OK" is logged with
    // `statusErrorTag` and the answer is used all the same. Without a reason phrase the code
    // is judged instead: 200 passes, any other is logged by its number.
    HttpAnswer request(std::string_view statusErrorTag, const std::string& method,
                       const std::string& url, std::string_view body,
                       std::span<const RequestHeader> headers = {});
    HttpAnswer request(std::string_view statusErrorTag, const std::string& method,
                       const std::string& url, BodySource& body,
                       std::span<const RequestHeader> headers = {});

    // The same for an answer whose body goes to `sink` while it arrives (the answer's text is
    // then empty); tried again as exchange is, the sink told nothing of a try that got no
    // answer.
    HttpAnswer request(std::string_view statusErrorTag, const std::string& method,
                       const std::string& url, std::string_view body, AnswerSink& sink);

    // Every later exchange of the frame tells `watcher` how it goes.
    void watchTransfer(TransferWatcher* watcher) {
        if (client_) client_->watchTransfer(watcher);
    }

    // The log entry for a reason phrase other than "OK": an empty line, the time, then
    // `text` on its own line.
    void logStatusEntry(std::string_view text);

  private:
    // The tries of one exchange; with a sink, the answer's body goes there.
    HttpAnswer exchangeTried(const std::string& method, const std::string& url, BodySource& body,
                             std::span<const RequestHeader> headers, AnswerSink* sink);
    HttpAnswer exchangeOnce(const std::string& method, const std::string& url, BodySource& body,
                            std::span<const RequestHeader> headers, AnswerSink* sink);
    void logReasonUnlessOk(std::string_view statusErrorTag, const HttpAnswer& answer);
    void logUnansweredTry(const std::string& method, const std::string& url, const Failure& failure,
                          std::size_t tryNumber, int pauseSeconds);

    AgentRun& run_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace trv::agent
