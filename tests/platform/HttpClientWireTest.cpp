// What the system's HTTP client does on the line over a whole run, on every system alike:
// one kept connection for all the requests of a factory, compressed answers decoded and
// capped by what they inflate to, and a proxy's refusal reported as the proxy's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CompressedBodies.h"
#include "LoopbackHttpServer.h"
#include "SystemUnderTest.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

constexpr const char* kUser = "halvorne\\TRVUSER";
constexpr const char* kPassword = "s3cret";

class HttpClientWireTest : public ::testing::Test {
  protected:
    std::unique_ptr<HttpClient> client(HttpLimits limits = {}) {
        auto created = factory->create(limits);
        EXPECT_TRUE(created);
        return created;
    }
    // One request on a client of its own, as each procedure of a run makes it.
    std::unique_ptr<HttpClient> request(const std::string& method, const std::string& url,
                                        const std::string& body = "", HttpLimits limits = {}) {
        auto http = client(limits);
        http->open(method, url, kUser, kPassword);
        http->send(body);
        return http;
    }

    std::unique_ptr<HttpClientFactory> factory = MakeHttpClientFactory();
    LoopbackHttpServer server;
};

// A polling run's requests, each procedure with its own client, go over one connection: the
// login after a challenge, the dealer status, an upload, the acknowledgements with their
// purge on one client, the downloads with their marking, and three ticks' online status.
TEST_F(HttpClientWireTest, KeepsOneConnectionForEveryRequestOfTheFactory) {
    server.handle([](const ReceivedRequest& request) {
        if (!request.header("Authorization")) {
            return Reply("HTTP/1.1 401 Unauthorized", "Log in first",
                         "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
        }
        return Ok(request.path == "/upload" ? "1 file received." : "answer to " + request.path);
    });
    EXPECT_EQ(request("GET", server.url("/login?DealerID=D1"))->responseText(), "answer to /login");
    EXPECT_EQ(request("GET", server.url("/dealer"))->responseText(), "answer to /dealer");
    const std::string orders = "<orderfiles>" + std::string(2'000'000, 'o') + "</orderfiles>";
    EXPECT_EQ(request("POST", server.url("/upload"), orders)->responseText(), "1 file received.");
    for (const char* list : {"/acks", "/files"}) {
        auto http = request("GET", server.url(list));
        EXPECT_EQ(http->responseText(), std::string("answer to ") + list);
        http->open("POST", server.url(std::string(list) + "/confirm"), kUser, kPassword);
        http->send("R000001.ACK\r\n");
        EXPECT_EQ(http->statusText(), "OK");
    }
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(request("GET", server.url("/online"))->responseText(), "answer to /online");
    }

    EXPECT_EQ(server.connectionsAccepted(), 1u);
    auto uploads = server.requestsTo("/upload");
    ASSERT_FALSE(uploads.empty());
    EXPECT_TRUE(uploads.back().body == orders) << "the upload arrived changed";
    EXPECT_FALSE(uploads.back().header("Content-Encoding")) << "uploads go uncompressed";
}

// A server that closed the kept connection while the run did something else (an idle
// time-out, a restart) costs the next request nothing but a new connection, whatever it is.
TEST_F(HttpClientWireTest, AConnectionTheServerClosedInBetweenIsReplacedUnnoticed) {
    ScriptedAnswer answerThenClose = Ok("list");
    answerThenClose.close = true;
    server.answer("/list", {answerThenClose});
    server.answer("/purge", {Ok("purged")});
    server.answer("/status", {Ok("1True")});

    std::size_t ended = 0;
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(request("GET", server.url("/list"))->responseText(), "list");
        ASSERT_TRUE(server.awaitConnectionsEnded(++ended));
        const bool post = std::string(method) == "POST";
        auto next =
            request(method, server.url(post ? "/purge" : "/status"), post ? "R000001.ACK\r\n" : "");
        EXPECT_EQ(next->responseText(), post ? "purged" : "1True");
    }
    EXPECT_EQ(server.requestsTo("/purge").size(), 1u);
    EXPECT_EQ(server.requestsTo("/status").size(), 1u);
    // Each closed connection was replaced by one new one, and the last stayed.
    EXPECT_EQ(server.connectionsAccepted(), 3u);
}

// A kept connection that dies under a POST leaves it unknown whether the server acted on
// the request: it is a failure, and the POST is not sent again, empty body or not.
TEST_F(HttpClientWireTest, APostOnAKeptConnectionThatDiesIsNeverSentAgain) {
    for (const std::string body : {"R000001.ACK\r\n", ""}) {
        SCOPED_TRACE("body of " + std::to_string(body.size()) + " bytes");
        LoopbackHttpServer fresh;
        fresh.answer("/list", {Ok("list")});
        fresh.answer("/purge", {Drop(), Ok("")});
        auto clients = MakeHttpClientFactory();
        auto list = clients->create({});
        list->open("GET", fresh.url("/list"), kUser, kPassword);
        list->send("");
        ASSERT_EQ(list->responseText(), "list");
        auto purge = clients->create({});
        purge->open("POST", fresh.url("/purge"), kUser, kPassword);
        // Nothing of an answer came: its sender may try again, if the request allows it.
        EXPECT_THROW(purge->send(body), UnansweredRequest);
        EXPECT_EQ(fresh.requestsTo("/purge").size(), 1u);
    }
}

struct EndingCase {
    const char* what;
    std::optional<ScriptedAnswer> answer;  // none: nothing listens on the port
    bool unanswered;
};

// A request that got no byte of an answer (refused, closed or reset first) fails as an
// UnansweredRequest, so that its sender can tell it may go again; one whose answer began
// and broke, or that met a silent server, fails as any other failure.
TEST_F(HttpClientWireTest, TellsARequestThatGotNoAnswerFromOneWhoseAnswerBroke) {
    ScriptedAnswer cut;
    cut.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    cut.close = true;
    const EndingCase cases[] = {
        {"refused", std::nullopt, true}, {"closed without a word", Drop(), true},
        {"reset", Reset(), true},        {"cut in the body", cut, false},
        {"silent", Stall(), false},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer ending;
        if (c.answer) ending.answer("/status", {*c.answer});
        const std::string url =
            c.answer ? ending.url("/status")
                     : "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/status";
        HttpLimits limits;
        limits.stall = std::chrono::seconds(1);
        auto http = client(limits);
        http->open("GET", url, kUser, kPassword);
        bool unanswered = false;
        try {
            http->send("");
            ADD_FAILURE() << "the request succeeded";
        } catch (const UnansweredRequest&) {
            unanswered = true;
        } catch (const Failure&) {
            unanswered = false;
        }
        EXPECT_EQ(unanswered, c.unanswered);
    }
}

struct CodingCase {
    ContentCoding coding;
    std::string contentType;
    std::string text;     // as the server encodes it
    std::string decoded;  // as the client hands it on
};

void PrintTo(const CodingCase& c, std::ostream* out) {
    *out << CodingName(c.coding) << " " << ::testing::PrintToString(c.contentType);
}

class CompressedAnswer : public HttpClientWireTest,
                         public ::testing::WithParamInterface<CodingCase> {};

// The client asks for gzip and deflate and decodes them, before the charset is read. The
// server here compresses whatever the request said, as one that compresses unasked does.
TEST_P(CompressedAnswer, IsDecodedAndReadByItsCharset) {
    const std::string encoded = Compress(GetParam().coding, GetParam().text);
    std::string headers =
        std::string("Content-Encoding: ") + CodingName(GetParam().coding) + "\r\n";
    if (!GetParam().contentType.empty())
        headers += "Content-Type: " + GetParam().contentType + "\r\n";
    server.answer("/list", {Reply("HTTP/1.1 200 OK", encoded, headers)});

    const std::string text = request("GET", server.url("/list"))->responseText();
    EXPECT_TRUE(text == GetParam().decoded)
        << text.size() << " bytes: " << ::testing::PrintToString(text.substr(0, 40));
    auto received = server.requestsTo("/list");
    ASSERT_EQ(received.size(), 1u);
    const std::string asked = received[0].header("Accept-Encoding").value_or("");
    EXPECT_NE(asked.find("gzip"), std::string::npos) << asked;
    EXPECT_NE(asked.find("deflate"), std::string::npos) << asked;
}

const std::string kListText = "<acks>" + std::string(50'000, ' ') + "<ack/></acks>";

INSTANTIATE_TEST_SUITE_P(
    Codings, CompressedAnswer,
    ::testing::Values(CodingCase{ContentCoding::Gzip, "", kListText, kListText},
                      CodingCase{ContentCoding::Deflate, "", kListText, kListText},
                      CodingCase{ContentCoding::Gzip, "text/plain; charset=windows-1252",
                                 "\x80 Success", "\xE2\x82\xAC Success"},
                      CodingCase{ContentCoding::Deflate, "text/xml; charset=utf-16",
                                 std::string("\xFF\xFE<\0\xFC\0", 6), "<\xC3\xBC"}),
    [](const auto& testInfo) {
        return std::string(CodingName(testInfo.param.coding)) +
               (testInfo.param.contentType.empty() ? "" : "_with_charset");
    });

HttpLimits OfMebibytes(std::uint64_t mebibytes) {
    HttpLimits limits;
    limits.maxAnswerBytes = mebibytes << 20;
    return limits;
}

// The limit is on what the answer inflates to, not on what crossed the line.
TEST_F(HttpClientWireTest, TheAnswerLimitCountsTheDecodedBytes) {
    const std::string atTheLimit(1 << 20, 'x');
    server.answer("/fits", {Reply("HTTP/1.1 200 OK", Compress(ContentCoding::Gzip, atTheLimit),
                                  "Content-Encoding: gzip\r\n")});
    server.answer("/over",
                  {Reply("HTTP/1.1 200 OK", Compress(ContentCoding::Deflate, atTheLimit + "x"),
                         "Content-Encoding: deflate\r\n")});

    EXPECT_EQ(request("GET", server.url("/fits"), "", OfMebibytes(1))->responseText().size(),
              atTheLimit.size());
    try {
        request("GET", server.url("/over"), "", OfMebibytes(1));
        ADD_FAILURE() << "an answer that inflates past the limit was taken";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kAnswerTooLargeNumber);
        EXPECT_EQ(failure.description(), AnswerTooLargeText(1 << 20));
    }
}

// A compressed answer that does not decode fails as an answer the server got wrong, and says
// so, rather than as a local disk's failure: bytes after the end of the gzip data, or data
// that is not gzip at all.
TEST_F(HttpClientWireTest, ACompressedAnswerThatDoesNotDecodeIsTheServersFault) {
    const std::string list = "<acks><ack><name>A.ACK</name><text>x</text></ack></acks>";
    server.answer("/trailing",
                  {Reply("HTTP/1.1 200 OK", Compress(ContentCoding::Gzip, list) + "trailing bytes",
                         "Content-Encoding: gzip\r\n")});
    server.answer("/garbage", {Reply("HTTP/1.1 200 OK", "not gzip at all, not at all",
                                     "Content-Encoding: gzip\r\n")});
    for (const char* path : {"/trailing", "/garbage"}) {
        try {
            request("GET", server.url(path));
            ADD_FAILURE() << path << ": a compressed answer that does not decode was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), -2147012744) << path << ": " << failure.description();
            EXPECT_NE(failure.description().find("compressed"), std::string::npos)
                << path << ": " << failure.description();
            EXPECT_EQ(failure.description().find("disk"), std::string::npos)
                << path << ": " << failure.description();
        }
    }
}

// About a megabyte that inflates to a gigabyte stops at the limit, and the client never
// holds more than a small part of the gigabyte.
TEST_F(HttpClientWireTest, AGzipBombStopsAtTheLimitWithMemoryFlat) {
    constexpr std::uint32_t kInflatedMebibytes = 1024;
    const std::string bomb = GzipOfZeros(kInflatedMebibytes);
    ASSERT_LT(bomb.size(), std::size_t{2} << 20);
    server.answer("/files", {Reply("HTTP/1.1 200 OK", bomb, "Content-Encoding: gzip\r\n")});

    const std::uint64_t peakBefore = PeakResidentBytes();
    try {
        request("GET", server.url("/files"), "", OfMebibytes(8));
        ADD_FAILURE() << "the bomb was taken for an answer";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kAnswerTooLargeNumber);
        EXPECT_EQ(failure.description(), AnswerTooLargeText(std::uint64_t{8} << 20));
    }
    const std::uint64_t grown = PeakResidentBytes() - peakBefore;
    EXPECT_LT(grown, (std::uint64_t{kInflatedMebibytes} << 20) / 8)
        << "the peak grew by " << (grown >> 20) << " MB";
}

// What a sink is handed of an answer: the bodies begun (with the length each declared) and
// the text handed on, with the size of its largest piece.
class CollectingSink final : public AnswerSink {
  public:
    void begin(std::uint64_t declaredBytes) override {
        declared.push_back(declaredBytes);
        text.clear();
    }
    void receive(std::string_view piece) override {
        text.append(piece);
        largestPiece = std::max(largestPiece, piece.size());
    }

    std::vector<std::uint64_t> declared;
    std::string text;
    std::size_t largestPiece = 0;
};

struct StreamedCase {
    std::string name;
    std::string answer;  // as the server writes it
    std::string text;    // as the sink is to get it
    std::uint64_t declared;
};

void PrintTo(const StreamedCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamedAnswer : public HttpClientWireTest,
                       public ::testing::WithParamInterface<StreamedCase> {};

// The answer's body reaches the sink in pieces, decoded as responseText would be, without
// ever being whole in the client: it begins once, with the length the head declared where
// that is the body's.
TEST_P(StreamedAnswer, ReachesTheSinkDecodedInPieces) {
    server.answer("/files", {ScriptedAnswer{GetParam().answer}});
    auto http = client();
    http->open("GET", server.url("/files"), kUser, kPassword);
    CollectingSink sink;
    TextBodySource nothing("");
    http->send(nothing, sink);
    EXPECT_EQ(http->status(), 200);
    EXPECT_EQ(sink.declared, std::vector<std::uint64_t>{GetParam().declared});
    EXPECT_TRUE(sink.text == GetParam().text)
        << sink.text.size() << " bytes: " << ::testing::PrintToString(sink.text.substr(0, 40));
    EXPECT_EQ(http->responseText(), "");
    if (GetParam().text.size() > (std::size_t{1} << 20)) {
        EXPECT_LT(sink.largestPiece, std::size_t{1} << 20) << "the answer was handed on whole";
    }
}

std::string Head(const std::string& headers, std::size_t length) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

std::vector<StreamedCase> StreamedCases() {
    const std::string list = "<files>" + std::string(3'000'000, 'Q') + "</files>";
    const std::string gzip = Compress(ContentCoding::Gzip, list);
    const std::string deflate = Compress(ContentCoding::Deflate, list);
    return {
        {"Plain", Head("", list.size()) + list, list, list.size()},
        {"Chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<acks\r\n2\r\n/>\r\n0\r\n\r\n",
         "<acks/>", 0},
        {"Gzip", Head("Content-Encoding: gzip\r\n", gzip.size()) + gzip, list, 0},
        {"Deflate", Head("Content-Encoding: deflate\r\n", deflate.size()) + deflate, list, 0},
        {"Windows1252",
         Head("Content-Type: text/xml; charset=windows-1252\r\n", 9) + "\x80 Success",
         "\xE2\x82\xAC Success", 9},
        {"Utf8Mark", Head("", 10) + "\xEF\xBB\xBF<acks/>", "<acks/>", 10},
        {"Empty", Head("", 0), "", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Answers, StreamedAnswer, ::testing::ValuesIn(StreamedCases()),
                         [](const auto& tested) { return tested.param.name; });

// The sink gets the body's start while the rest is still on its way: a sink that refuses
// the start ends the request there and then, with its own failure, though the server has
// not sent the rest (and never will).
TEST_F(HttpClientWireTest, ASinkThatRefusesTheStartOfAnAnswerEndsItAtOnce) {
    const std::string start = "<files><file><name>A.BIN</name><data>" + std::string(100'000, 'Q');
    server.answer("/files", {ScriptedAnswer{Head("", 10'000'000) + start, false, true}});
    class Refusing final : public AnswerSink {
      public:
        void begin(std::uint64_t) override {}
        void receive(std::string_view) override { throw std::runtime_error("disk full"); }
    } refusing;
    HttpLimits limits;
    limits.stall = std::chrono::seconds(5);
    auto http = client(limits);
    http->open("GET", server.url("/files"), kUser, kPassword);
    TextBodySource nothing("");
    EXPECT_THROW(http->send(nothing, refusing), std::runtime_error);
}

// The limit holds for a streamed answer as for a kept one: the sink is handed no more than
// the limit, whether the answer said its length or inflates past the limit on the way.
TEST_F(HttpClientWireTest, AStreamedAnswerStopsAtTheLimit) {
    // The head says more than the limit; the body's start is all the server sends before it
    // closes, so that it never waits on a client that reads no further.
    server.answer("/said",
                  {ScriptedAnswer{Head("", (1 << 20) + 1) + std::string(1000, 'x'), true}});
    server.answer("/inflated",
                  {Reply("HTTP/1.1 200 OK", GzipOfZeros(64), "Content-Encoding: gzip\r\n")});
    for (const char* path : {"/said", "/inflated"}) {
        auto http = client(OfMebibytes(1));
        http->open("GET", server.url(path), kUser, kPassword);
        CollectingSink sink;
        TextBodySource nothing("");
        try {
            http->send(nothing, sink);
            ADD_FAILURE() << path << ": an answer past the limit was handed on";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), kAnswerTooLargeNumber) << path;
        }
        EXPECT_LE(sink.text.size(), std::size_t{1} << 20) << path;
    }
}

struct ProxyRefusalCase {
    std::string name;
    std::string scheme;       // of the server's address
    std::string credentials;  // in the proxy's address, "user:password@" or none
};

void PrintTo(const ProxyRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class ProxyRefusal : public HttpClientWireTest,
                     public ::testing::WithParamInterface<ProxyRefusalCase> {};

// A proxy that wants credentials and gets none, or wrong ones, fails the exchange with the
// proxy's reason: it is neither the server's answer (whose page a login would take for a
// refused password) nor a plain transport failure. The proxy's password is in no report.
TEST_P(ProxyRefusal, IsAFailureThatSaysTheProxyRefused) {
    LoopbackHttpServer proxy;
    proxy.handle([](const ReceivedRequest&) {
        return Reply("HTTP/1.1 407 Access Denied By Policy", "<html>Log in to the proxy</html>",
                     "Proxy-Authenticate: Basic realm=\"Company proxy\"\r\n");
    });
    std::string proxyAddress = proxy.url("");
    proxyAddress.insert(proxyAddress.find("//") + 2, GetParam().credentials);
    SystemProxy systemProxy(proxyAddress);
    if (!systemProxy.active()) GTEST_SKIP() << "the tests cannot set this system's proxy";
    if (GetParam().scheme == "https" && RunningUnderWine())
        GTEST_SKIP() << "Wine's WinHTTP takes a proxy's answer to its tunnel request for the TLS "
                        "handshake and fails it as a secure channel error after the time-out";

    try {
        request("GET", GetParam().scheme + "://trv.example/trv/Authenticate?DealerID=D1");
        ADD_FAILURE() << "the proxy's refusal was taken for an answer";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kProxyRefusedNumber) << failure.description();
        EXPECT_EQ(failure.source(), HttpClientSource());
        EXPECT_EQ(failure.description(), ProxyRefusedText("Access Denied By Policy"));
        EXPECT_EQ(failure.description().find("pr0xy-pw"), std::string::npos);
    }
    EXPECT_FALSE(proxy.requests().empty()) << "the request did not go to the proxy";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ProxyRefusal,
    ::testing::Values(ProxyRefusalCase{"http_without_credentials", "http", ""},
                      ProxyRefusalCase{"http_with_wrong_credentials", "http", "clerk:pr0xy-pw@"},
                      ProxyRefusalCase{"https_without_credentials", "https", ""},
                      ProxyRefusalCase{"https_with_wrong_credentials", "https", "clerk:pr0xy-pw@"}),
    [](const auto& testInfo) { return testInfo.param.name; });

// Credentials in the proxy setting answer a proxy that asks for Basic, and the request then
// goes on through it.
TEST_F(HttpClientWireTest, AnswersAProxysBasicChallengeWithTheCredentialsOfItsSetting) {
    LoopbackHttpServer proxy;
    proxy.handle([](const ReceivedRequest& request) {
        // "clerk:pr0xy-pw" in base64
        if (request.header("Proxy-Authorization") == "Basic Y2xlcms6cHIweHktcHc=") {
            return Ok("Success");
        }
        return Reply("HTTP/1.1 407 Proxy Authentication Required", "",
                     "Proxy-Authenticate: Basic realm=\"Company proxy\"\r\n");
    });
    std::string proxyAddress = proxy.url("");
    proxyAddress.insert(proxyAddress.find("//") + 2, "clerk:pr0xy-pw@");
    SystemProxy systemProxy(proxyAddress);
    if (!systemProxy.active()) GTEST_SKIP() << "the tests cannot set this system's proxy";

    EXPECT_EQ(request("GET", "http://trv.example/trv/Authenticate?DealerID=D1")->responseText(),
              "Success");
    auto received = proxy.requests();
    ASSERT_FALSE(received.empty());
    // Wine's WinHTTP writes the default port into the address, as HTTP allows.
    std::string target = received.back().target;
    if (const auto port = target.find("trv.example:80/"); port != std::string::npos)
        target.erase(port + 11, 3);
    EXPECT_EQ(target, "http://trv.example/trv/Authenticate?DealerID=D1");
}

}  // namespace
}  // namespace trv::test
