#pragma once

#include <optional>
#include <string>

#include "HttpExchange.h"

namespace trv::server {

// What the transport asks of the service: a look at each request's head before its body is
// read, the answer to the whole request (on a worker thread, so it may block on the
// database), and a log entry as the answer goes out.
class RequestHandler {
  public:
    struct Admission {
        // Set: answer this at once and read no body.
        std::optional<HttpAnswer> refusal;
        // The request carries the service account: its body may be large and come slowly.
        bool trusted = false;
        // Writing is its main work (an upload, a purge, a login): it runs on the writers'
        // threads, where waiting for the database's one writer holds no thread a read needs.
        bool writes = false;
    };

    virtual ~RequestHandler() = default;
    // request holds the head only (no body yet). May count the client's guesses.
    virtual Admission admit(const HttpRequest& request) = 0;
    virtual HttpAnswer answer(HttpRequest& request) = 0;
    // Called as the answer is about to go out, so the line is written once the client has it.
    virtual void logExchange(const HttpRequest& request, const HttpAnswer& answer) = 0;
    // A TLS connection whose handshake failed (a client that speaks plain HTTP, an old
    // protocol, a certificate it refused); peer is the connecting address.
    virtual void logTlsFailure(const std::string& peer, const std::string& reason) {
        (void)peer;
        (void)reason;
    }
};

}  // namespace trv::server
