#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>

#include "shared/TransferWatch.h"

namespace trv::posix {

// What one transfer of a request has seen so far: one perform of libcurl, to one address
// (a redirect followed is the next transfer), with all its rounds. It starts afresh, whole,
// with every transfer.
struct CurlTransfer {
    explicit CurlTransfer(std::chrono::seconds stall) : watch(stall), handshakeWatch(stall) {}

    // The answer under way: every status line starts a new one (after "100 Continue", an
    // authentication round or an interim reply), and only the last one counts.
    struct Answer {
        std::uint64_t bytes = 0;  // of its body, as handed on (decoded)
        bool bodyBegun = false;   // its body has begun at the sink of a streamed send
        // It came in a content coding, so its declared length is not its decoded size.
        bool encoded = false;
        // It was relayed by a proxy, and said that its connection stays open.
        bool relayed = false;
        bool keepAliveSaid = false;
    };

    // The stall watch and the bytes it has seen move (the head's lines too, which libcurl's
    // counters leave out); and why the transfer was stopped from a callback, if it was.
    TransferWatch watch;
    std::uint64_t bodyBytesMoved = 0;
    std::uint64_t bodyCounters = 0;  // libcurl's, which start over with every round
    std::uint64_t headBytesReceived = 0;
    bool stalled = false;
    bool stopped = false;  // by the request's watcher
    bool tooLarge = false;
    // A new connection to an https server stands before its secure handshake, which
    // libcurl leaves to the connect time; the handshake is watched as a transfer is, by the
    // bytes the transfer's last socket moved, so that a port that never speaks TLS fails
    // within the stall time. libcurl gives no other count of the handshake's bytes.
    bool secure = false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    TransferWatch handshakeWatch;
    bool handshakeStalled = false;
    // The answer's head has ended with its blank line: libcurl stops a head with a line it
    // will not hold as if memory had run out.
    bool headEnded = false;
    // Whether a round of the request went out on a connection, whether the last one got
    // (the start of) an answer's head; and whether a request was refused to libcurl because
    // that round went unanswered.
    bool roundStarted = false;
    bool roundAnswered = true;
    bool resendRefused = false;
    // What the body's source and the answer's sink threw, kept to be thrown again once
    // libcurl has returned.
    std::exception_ptr sourceFailure;
    std::exception_ptr sinkFailure;
    Answer answer;
};

}  // namespace trv::posix
