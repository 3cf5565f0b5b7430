#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/BodySource.h"
#include "platform/Failure.h"

namespace trv {

// Takes an answer's body while it arrives, as UTF-8 text (decoded by its charset as
// responseText is), a piece at a time, so that an answer of any size is never whole in
// memory. A piece may end inside a character.
class AnswerSink {
  public:
    virtual ~AnswerSink() = default;

    // An answer's body starts. `declaredBytes` is the length its head declares, 0 when it
    // declares none (or a compressed one, which says nothing of the text). What came before
    // belongs to an answer that does not count (an authentication round, a redirect that is
    // followed): the sink forgets it.
    virtual void begin(std::uint64_t declaredBytes) = 0;
    // The body's next piece. A failure thrown here ends the request and is thrown by send.
    virtual void receive(std::string_view text) = 0;
};

// How far a request has come: its body's bytes sent of the body's length, and its answer's
// bytes received as they come on the line (compressed or not) of the length the answer
// declared. A second round of the request (a redirect, an authentication) counts afresh.
struct TransferCount {
    std::uint64_t sent = 0;
    std::uint64_t sendTotal = 0;
    std::uint64_t received = 0;
    std::uint64_t receiveTotal = 0;  // 0 while the answer has not declared its length

    bool operator==(const TransferCount&) const = default;
};

// Watches a request while it goes, for a window that shows it, and may stop it.
class TransferWatcher {
  public:
    virtual ~TransferWatcher() = default;

    // Called on the thread that sends, whenever bytes have moved, and while nothing moves at
    // least once a second where the system's client gives the chance (WinHTTP gives none
    // while it waits for the answer's head). False stops the request: send then fails with
    // kTransferStoppedNumber, and nothing of the answer is used.
    virtual bool moved(const TransferCount& count) = 0;
};

// The failure number and description of a request its watcher stopped, the same on every
// system (WinHTTP's number for an operation that was cancelled, 12017).
inline constexpr std::int32_t kTransferStoppedNumber = static_cast<std::int32_t>(0x80072EF1u);
inline constexpr const char* kTransferStoppedText = "The transfer was stopped";

// The failure of a request that got no byte of an answer: the server refused the connection,
// or reset or closed it (a kept one included) before the answer began. Nothing of an answer
// was used. The server may have seen the request, so only its sender can tell whether a new
// try is safe.
class UnansweredRequest : public Failure {
  public:
    using Failure::Failure;
};

// One synchronous HTTP client. A request is opened, sent, and then its answer read; the
// same client may carry a second request once the first has completed. Every call that
// fails throws a Failure whose source names the client; no failure ever holds a password.
class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Prepares a request. `user` and `password` are offered to whatever authentication
    // scheme the server asks for ("domain\user" names a domain account).
    virtual void open(const std::string& method, const std::string& url, const std::string& user,
                      const std::string& password) = 0;
    // Adds a header to the opened request, after open and before send; a second header of
    // the same name replaces the first, and open starts without any. A name that is not an
    // HTTP token or a value with a line break is a failure.
    virtual void setRequestHeader(const std::string& name, const std::string& value) = 0;
    // Sends the body (UTF-8) and blocks until the whole answer has arrived. A request that
    // got no byte of an answer fails with an UnansweredRequest.
    virtual void send(std::string_view body) = 0;
    // The same for a body produced while it goes out, so that it never has to be whole in
    // memory; the bytes on the line are those of the text the source produces.
    virtual void send(BodySource& body) = 0;
    // The same, handing the answer's body to `sink` while it arrives instead of keeping it
    // (responseText is empty afterwards). The answer limit counts the bytes handed on. The
    // default hands the whole answer over once it is in.
    virtual void send(BodySource& body, AnswerSink& sink) {
        send(body);
        const std::string text = takeResponseText();
        sink.begin(text.size());
        sink.receive(text);
    }

    // The status line's code (200) and reason phrase exactly as received ("OK").
    virtual int status() const = 0;
    virtual std::string statusText() const = 0;
    // The answer's body as UTF-8 text, decoded by the charset the answer names (UTF-8 when
    // it names none).
    virtual std::string responseText() const = 0;
    // The same text, taken out of the client: a client that can releases its own copy of
    // the answer, so that an answer of hundreds of MB is held once, not twice. The answer
    // is gone from the client afterwards.
    virtual std::string takeResponseText() { return responseText(); }

    // Every later request of this client tells `watcher` how it goes (nullptr: no one).
    // The watcher must outlive those requests.
    void watchTransfer(TransferWatcher* watcher) { watcher_ = watcher; }

  protected:
    // What a backend calls as its request moves: false when the watcher stops the request.
    bool tellMoved(const TransferCount& count) { return !watcher_ || watcher_->moved(count); }

  private:
    TransferWatcher* watcher_ = nullptr;
};

// What a client allows a request: how long it waits for the connection and for any
// progress in either direction (at least kLeastBytesPerSecond over that time), how large an answer
// it takes, and whom it trusts. A longer wait, a larger answer or an https server whose certificate
// or name does not verify fails the request; verification cannot be turned off.
struct HttpLimits {
    std::chrono::seconds connect{60};
    std::chrono::seconds stall{60};
    std::uint64_t maxAnswerBytes = std::uint64_t{256} << 20;
    // A PEM file of the certificate authorities an https server's certificate must chain to,
    // in place of the system's; empty for the system's. Where the system's own certificate
    // store does the checking (Windows), it is not used.
    std::string authorityFile{};
};

// The least a transfer under way must move, in bytes a second averaged over the stall time,
// counting both directions: a tenth of what a 9,600 bit/s modem line carries, so only a line
// that is as good as dead falls below it. Moving less fails the request like a stall.
inline constexpr std::uint64_t kLeastBytesPerSecond = 100;

// The description of a request to an https server whose port took the connection and then
// stayed silent for the stall time instead of answering the secure handshake (a plain-http
// port that waits for a request, a port forwarded to another service), the same on every
// system; it fails with the number of a time-out. `server` is "host:port".
inline std::string NoTlsAnswerText(const std::string& server, std::chrono::seconds stall) {
    return server + " took the connection but does not answer as a TLS (https) server: " +
           "nothing came for " + std::to_string(stall.count()) + " seconds";
}

// The failure number and description of an answer larger than the limit (its decoded bytes,
// when it came compressed), the same on every system: the transfer stops there and nothing
// of the answer is used.
inline constexpr std::int32_t kAnswerTooLargeNumber = static_cast<std::int32_t>(0x80072EE4u);
inline std::string AnswerTooLargeText(std::uint64_t maxAnswerBytes) {
    return "answer larger than " + std::to_string(maxAnswerBytes >> 20) + " MB";
}

// The failure number and description of a compressed answer that does not decode (bytes after
// the end of its compressed data, data that is not in the coding it names), the same on every
// system: the server's answer is at fault, as with an answer that is not HTTP (12152).
inline constexpr std::int32_t kUndecodableAnswerNumber = static_cast<std::int32_t>(0x80072F78u);
inline std::string UndecodableAnswerText(const std::string& why) {
    return "The server's compressed answer cannot be decoded: " + why;
}

// The failure number and description of a request a proxy refused with 407 (it wanted
// credentials and got none, or wrong ones), the same on every system, whether the request
// went through the proxy or asked it for a tunnel: the exchange failed on the way, and the
// server never saw the request. The number is the one WinHTTP gives a login that failed
// (12015); the text carries the proxy's own reason phrase.
inline constexpr std::int32_t kProxyRefusedNumber = static_cast<std::int32_t>(0x80072EEFu);
inline std::string ProxyRefusedText(const std::string& reasonPhrase) {
    return "The proxy refused the request: 407 " + reasonPhrase;
}

// Creates the clients; each procedure that talks to the server creates its own. The clients
// of one factory share what a run keeps between its requests: one connection per server
// (and proxy), kept open for the next request and replaced unnoticed when the server has
// closed it in between; a request whose body may have reached the server is never sent a
// second time on its own. Every client asks for compressed answers (gzip, deflate), and
// decodes them, also when they come unasked; an answer's limit counts its decoded bytes.
// Request bodies go uncompressed.
class HttpClientFactory {
  public:
    virtual ~HttpClientFactory() = default;

    // Nothing when no client can be created.
    virtual std::unique_ptr<HttpClient> create(const HttpLimits& limits) = 0;
};

}  // namespace trv
