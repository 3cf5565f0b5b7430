#include "RequestFrame.h"

#include <algorithm>
#include <vector>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

// The pauses before the tries after a request that got no answer: the first at once (a kept
// connection the server had closed gives way to a new one), then growing ones that outlast
// a server's restart, within about a minute.
constexpr int kRetryPauseSeconds[] = {0, 2, 4, 8, 16, 30};

// The pauses that fit into `budgetSeconds`, the last one cut to what is left.
std::vector<int> RetryPauses(int budgetSeconds) {
    std::vector<int> pauses;
    int left = budgetSeconds;
    for (const int pause : kRetryPauseSeconds) {
        if (pause > 0 && left <= 0) break;
        pauses.push_back(std::min(pause, left));
        left -= pauses.back();
    }
    return pauses;
}

}  // namespace

RequestFrame::RequestFrame(AgentRun& run, HttpClientFactory& clients) : run_(run) {
    const HttpLimits limits{std::chrono::seconds(run.serviceAccount.ConnectTimeoutSeconds),
                            std::chrono::seconds(run.serviceAccount.StallTimeoutSeconds),
                            std::uint64_t(run.serviceAccount.MaxAnswerMB) << 20,
                            run.serviceAccount.CAFile};
    try {
        client_ = clients.create(limits);
    } catch (const Failure&) {
        client_.reset();  // as if the client could not be created; the exchange reports it
    }
}

HttpAnswer RequestFrame::exchange(const std::string& method, const std::string& url,
                                  std::string_view body, std::span<const RequestHeader> headers) {
    TextBodySource source(body);
    return exchange(method, url, source, headers);
}

HttpAnswer RequestFrame::exchange(const std::string& method, const std::string& url,
                                  BodySource& body, std::span<const RequestHeader> headers) {
    return exchangeTried(method, url, body, headers, nullptr);
}

HttpAnswer RequestFrame::exchangeTried(const std::string& method, const std::string& url,
                                       BodySource& body, std::span<const RequestHeader> headers,
                                       AnswerSink* sink) {
    const std::vector<int> pauses = RetryPauses(run_.serviceAccount.RetrySeconds);
    for (std::size_t tryNumber = 1;; ++tryNumber) {
        try {
            return exchangeOnce(method, url, body, headers, sink);
        } catch (const UnansweredRequest& failure) {
            if (tryNumber > pauses.size()) throw;
            const int pause = pauses[tryNumber - 1];
            logUnansweredTry(method, url, failure, tryNumber, pause);
            if (pause > 0) run_.windowEvents.Pause(static_cast<float>(pause));
        }
    }
}

HttpAnswer RequestFrame::exchangeOnce(const std::string& method, const std::string& url,
                                      BodySource& body, std::span<const RequestHeader> headers,
                                      AnswerSink* sink) {
    if (!client_) {
        throw Failure(error::kObjectRequired, run_.location.programTitle,
                      "Object required: no HTTP client could be created");
    }
    client_->open(method, url, run_.serviceAccount.httpUserName(), run_.serviceAccount.Password);
    for (const RequestHeader& header : headers)
        client_->setRequestHeader(header.name, header.value);
    if (sink) {
        client_->send(body, *sink);
        return {client_->status(), client_->statusText(), ""};
    }
    client_->send(body);
    return {client_->status(), client_->statusText(), client_->takeResponseText()};
}

HttpAnswer RequestFrame::request(std::string_view statusErrorTag, const std::string& method,
                                 const std::string& url, std::string_view body,
                                 std::span<const RequestHeader> headers) {
    TextBodySource source(body);
    return request(statusErrorTag, method, url, source, headers);
}

HttpAnswer RequestFrame::request(std::string_view statusErrorTag, const std::string& method,
                                 const std::string& url, BodySource& body,
                                 std::span<const RequestHeader> headers) {
    HttpAnswer answer = exchange(method, url, body, headers);
    logReasonUnlessOk(statusErrorTag, answer);
    return answer;
}

HttpAnswer RequestFrame::request(std::string_view statusErrorTag, const std::string& method,
                                 const std::string& url, std::string_view body, AnswerSink& sink) {
    TextBodySource source(body);
    HttpAnswer answer = exchangeTried(method, url, source, {}, &sink);
    logReasonUnlessOk(statusErrorTag, answer);
    return answer;
}

void RequestFrame::logReasonUnlessOk(std::string_view statusErrorTag, const HttpAnswer& answer) {
    // A status line may carry no reason phrase (HTTP/2 has none): its code then speaks for it,
    // 200 as "OK" does.
    const std::string_view blanks = " \t";
    const bool noReason = answer.reason.find_first_not_of(blanks) == std::string::npos;
    if (noReason) {
        if (answer.status != 200) {
            logStatusEntry(std::string(statusErrorTag) + std::to_string(answer.status));
        }
    } else if (!EqualsIgnoringCase(ToUpperAscii(answer.reason), "OK")) {
        logStatusEntry(std::string(statusErrorTag) + answer.reason);
    }
}

// The address without its query, which may carry the dealer's password.
void RequestFrame::logUnansweredTry(const std::string& method, const std::string& url,
                                    const Failure& failure, std::size_t tryNumber,
                                    int pauseSeconds) {
    std::string entry = "\r\nError occured at " + run_.platform.clock.localDateTimeText() + "\r\n";
    entry += method + " " + url.substr(0, url.find('?')) + " got no answer (try " +
             std::to_string(tryNumber) + "): " + failure.source() + " " +
             std::to_string(failure.number()) + " " + failure.description() + "; trying again ";
    entry += pauseSeconds > 0 ? "in " + std::to_string(pauseSeconds) + " seconds" : "at once";
    entry += kCrLf;
    run_.errors.WriteLogEntry(entry);
}

void RequestFrame::logStatusEntry(std::string_view text) {
    std::string entry = "\r\nError occured at ";
    entry += run_.platform.clock.localDateTimeText();
    entry += kCrLf;
    entry += text;
    entry += kCrLf;
    run_.errors.WriteLogEntry(entry);
}

}  // namespace trv::agent
