#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv::server {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// One request as the transport received it: the head, decoded, and its whole body.
struct HttpRequest {
    std::string method;
    // The request line's target as sent, and its path and query decoded (the query in the
    // order it came).
    std::string target;
    std::string path;
    NameValues query;
    NameValues headers;
    std::string body;
    // The body's size as received (a handler may take the body itself).
    std::size_t bodyBytes = 0;
    // The client's address: the peer's, or the one a trusted proxy named for it.
    std::string remoteAddress;
    // The request carries the service account, as checked on its head.
    bool serviceAccount = false;
    // The server is draining (stopping once what is in flight is done): a health check
    // answers that this process is going.
    bool serverDraining = false;
    // When its first byte arrived, for the log's duration.
    std::chrono::steady_clock::time_point startedAt;

    // The first query value of that name, or empty text.
    std::string param(std::string_view name) const;
    // The first header of that name (any letter case), or empty text.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    bool hasParam(std::string_view name) const;
};

// The answer a handler gives; the transport adds the framing.
struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    NameValues headers;
    // Send nothing and close the connection, as if the line dropped after the handler did its
    // work (a test option of the service).
    bool dropConnection = false;
    // Close the connection after this answer.
    bool closeConnection = false;
    // What the exchange came to, as a label for the log and the metrics ("login_refused",
    // "upload_stored", ...); empty when the status says it all.
    std::string outcome;
    // The body's bytes as sent (compressed, if it was), set by the transport, which hands
    // the body itself on.
    std::size_t bodyBytesSent = 0;

    void setContent(std::string text, std::string_view type);
    void setHeader(std::string name, std::string value);
};

// Splits "a=1&b=x%20y" into decoded pairs, in order; '+' stands for a space, as forms send it.
NameValues ParseQueryText(std::string_view text);
// Percent-decoding of one component; with plusIsSpace, '+' becomes a space.
std::string DecodeUrlComponent(std::string_view text, bool plusIsSpace);

}  // namespace trv::server
