#pragma once

#include <string>
#include <string_view>

#include "platform/HttpClient.h"
#include "shared/RequestHeaders.h"

namespace trv {

// The half of an HTTP client that is the same on every system: the extra headers of the
// request, checked as they are set, and the whole answer held as it arrived, handed out as
// text by the backend's own decoder. The backend opens, sends and fills in the answer.
class BufferingHttpClient : public HttpClient {
  public:
    void setRequestHeader(const std::string& name, const std::string& value) final {
        headers_.set(name, value, failureSource_);
    }
    void send(std::string_view body) final;
    using HttpClient::send;

    int status() const final { return status_; }
    std::string statusText() const final { return reason_; }
    std::string responseText() const final { return decodeBody(body_, charset_); }
    std::string takeResponseText() final;

  protected:
    // `failureSource` names the client in the failures it raises.
    explicit BufferingHttpClient(const char* failureSource) : failureSource_(failureSource) {}

    // The body's bytes as UTF-8 text, from the charset the answer named ("" for none).
    virtual std::string decodeBody(std::string bytes, const std::string& charset) const = 0;

    // Forgets the answer: status, reason phrase, body and charset.
    void clearAnswer();

    RequestHeaders headers_;
    int status_ = 0;
    std::string reason_;
    std::string body_;
    std::string charset_;

  private:
    const char* failureSource_;
};

}  // namespace trv
