#include "RequestFrame.h"

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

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

HttpClient& RequestFrame::openedClient(const std::string& method, const std::string& url,
                                       std::span<const RequestHeader> headers) {
    if (!client_) {
        throw Failure(error::kObjectRequired, run_.location.programTitle,
                      "Object required: no HTTP client could be created");
    }
    client_->open(method, url, run_.serviceAccount.httpUserName(), run_.serviceAccount.Password);
    for (const RequestHeader& header : headers)
        client_->setRequestHeader(header.name, header.value);
    return *client_;
}

HttpAnswer RequestFrame::exchange(const std::string& method, const std::string& url,
                                  BodySource& body, std::span<const RequestHeader> headers) {
    HttpClient& client = openedClient(method, url, headers);
    client.send(body);
    return {client.status(), client.statusText(), client.takeResponseText()};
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
    HttpClient& client = openedClient(method, url, {});
    TextBodySource source(body);
    client.send(source, sink);
    HttpAnswer answer{client.status(), client.statusText(), ""};
    logReasonUnlessOk(statusErrorTag, answer);
    return answer;
}

void RequestFrame::logReasonUnlessOk(std::string_view statusErrorTag, const HttpAnswer& answer) {
    if (!EqualsIgnoringCase(ToUpperAscii(answer.reason), "OK")) {
        logStatusEntry(std::string(statusErrorTag) + answer.reason);
    }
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
