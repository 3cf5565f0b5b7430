#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "SystemUnderTest.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

class HttpClientTest : public ::testing::Test {
  protected:
    std::unique_ptr<HttpClient> client(HttpTimeouts timeouts = {}) {
        auto created = factory->create(timeouts);
        EXPECT_TRUE(created);
        return created;
    }
    // GET `path`; the client after the answer.
    std::unique_ptr<HttpClient> get(const std::string& path) {
        auto http = client();
        http->open("GET", server.url(path), "halvorne\\TRVUSER", "s3cret");
        http->send("");
        return http;
    }

    std::unique_ptr<HttpClientFactory> factory = MakeHttpClientFactory();
    LoopbackHttpServer server;
};

struct StatusLineCase {
    std::string statusLine;
    int status;
    std::string reason;
};

class StatusLine : public HttpClientTest, public ::testing::WithParamInterface<StatusLineCase> {};

TEST_P(StatusLine, GivesTheReasonPhraseExactlyAsReceived) {
    if (GetParam().reason.empty() && RunningUnderWine())
        GTEST_SKIP() << "Wine's HTTP client refuses a status line without a reason phrase";
    server.answer("/x", {Reply(GetParam().statusLine, "page")});
    auto http = get("/x");
    EXPECT_EQ(http->status(), GetParam().status);
    EXPECT_EQ(http->statusText(), GetParam().reason);
    EXPECT_EQ(http->responseText(), "page");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLine,
    ::testing::Values(StatusLineCase{"HTTP/1.1 200 OK", 200, "OK"},
                      StatusLineCase{"HTTP/1.1 200 ok", 200, "ok"},
                      StatusLineCase{"HTTP/1.1 404 Object Not Found", 404, "Object Not Found"},
                      StatusLineCase{"HTTP/1.1 200 Fine,  thanks ", 200, "Fine,  thanks "},
                      StatusLineCase{"HTTP/1.1 500", 500, ""},
                      StatusLineCase{"HTTP/1.0 503 Service Unavailable", 503,
                                     "Service Unavailable"}));

TEST_F(HttpClientTest, OnlyTheLastStatusLineCounts) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's HTTP client refuses an interim answer it did not ask for";
    server.answer("/x",
                  {{"HTTP/1.1 100 Continue\r\n\r\n" + Reply("HTTP/1.1 201 Made", "done").bytes}});
    auto http = get("/x");
    EXPECT_EQ(http->status(), 201);
    EXPECT_EQ(http->statusText(), "Made");
    EXPECT_EQ(http->responseText(), "done");
}

struct CharsetCase {
    std::string contentType;
    std::string body;
    std::string text;
};

class Charset : public HttpClientTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(Charset, DecodesTheBodyByTheCharsetItNames) {
    std::string header;
    if (!GetParam().contentType.empty())
        header = "Content-Type: " + GetParam().contentType + "\r\n";
    server.answer("/x", {Reply("HTTP/1.1 200 OK", GetParam().body, header)});
    EXPECT_EQ(get("/x")->responseText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Charset,
    ::testing::Values(CharsetCase{"", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
                      CharsetCase{"text/xml; charset=ISO-8859-1", "gr\xFC\xDF",
                                  "gr\xC3\xBC\xC3\x9F"},
                      CharsetCase{"text/plain;charset=\"windows-1252\"", "\x80", "\xE2\x82\xAC"},
                      CharsetCase{"text/html; charset=UTF-8", "\xC3\xBC", "\xC3\xBC"},
                      CharsetCase{"text/html; charset=no-such-charset", "abc", "abc"}));

TEST_F(HttpClientTest, PostsTheBodyAsItIsAndReusesTheClientForASecondRequest) {
    server.answer("/upload", {Ok("1 file received.")});
    server.answer("/purge", {Ok("")});
    // Over a megabyte, where a client might otherwise wait for "100 Continue".
    const std::string body = "<orderfiles>" + std::string(1'500'000, 'x') + "\xC3\xBC</orderfiles>";

    auto http = client();
    http->open("POST", server.url("/upload?DealerID=D1"), "halvorne\\TRVUSER", "s3cret");
    http->send(body);
    EXPECT_EQ(http->responseText(), "1 file received.");
    http->open("POST", server.url("/purge"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    EXPECT_EQ(http->statusText(), "OK");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/upload?DealerID=D1");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_FALSE(requests[0].header("Expect"));
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_FALSE(requests[0].header("Authorization")) << "no password offered unasked";
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("Content-Length"), "0");
}

TEST_F(HttpClientTest, OffersTheServiceAccountWhenTheServerAsksForIt) {
    server.handle([](const ReceivedRequest& request) {
        // "halvorne\TRVUSER:s3cret" in base64
        if (request.header("Authorization") == "Basic aGFsdm9ybmVcVFJWVVNFUjpzM2NyZXQ=") {
            return Ok("Success");
        }
        return Reply("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
    });
    auto http = get("/login");
    EXPECT_EQ(http->statusText(), "OK");
    EXPECT_EQ(http->responseText(), "Success");

    // The server asked for Basic alone: the next request of the run sends the account at
    // once instead of sending its body a second time after the challenge.
    auto upload = client();
    upload->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    upload->send("<orderfiles></orderfiles>");
    EXPECT_EQ(upload->responseText(), "Success");
    auto uploads = server.requestsTo("/upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].header("Authorization"));
}

TEST_F(HttpClientTest, AnsweredDigestChallengeCarriesTheDomainAccount) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine's HTTP client answers no Digest challenge";
    server.handle([](const ReceivedRequest& request) {
        auto authorization = request.header("Authorization");
        if (authorization && authorization->starts_with("Digest ") &&
            authorization->find("TRVUSER") != std::string::npos) {
            return Ok("Success");
        }
        return Reply("HTTP/1.1 401 Unauthorized", "",
                     "WWW-Authenticate: Digest realm=\"TRV\", nonce=\"abc123\", qop=\"auth\"\r\n");
    });
    EXPECT_EQ(get("/login")->responseText(), "Success");
}

struct TransportCase {
    std::string name;
    std::function<ScriptedAnswer()> answer;  // empty: nothing listens
    std::int32_t number;
};

void PrintTo(const TransportCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr auto kInvalidAnswer = static_cast<std::int32_t>(0x80072F78);

class TransportFailure : public HttpClientTest,
                         public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportFailure, IsAFailureOfTheClientWithoutAnyPassword) {
    std::string url;
    if (GetParam().answer) {
        server.answer("/x", {GetParam().answer()});
        url = server.url("/x?DealerID=D1&Password=dealerpw");
    } else {
        url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) +
              "/x?DealerID=D1&Password=dealerpw";
    }
    auto http = client({std::chrono::seconds(5), std::chrono::seconds(1)});
    http->open("GET", url, "halvorne\\TRVUSER", "s3cret");
    try {
        http->send("");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), HttpClientSource());
        // An answer of nothing at all is an invalid answer to some clients.
        if (GetParam().name != "dropped" || failure.number() != kInvalidAnswer) {
            EXPECT_EQ(failure.number(), GetParam().number);
        }
        EXPECT_FALSE(failure.description().empty());
        EXPECT_EQ(failure.description().find("s3cret"), std::string::npos);
        EXPECT_EQ(failure.description().find("dealerpw"), std::string::npos);
    }
}

// Numbers as the Windows client raises them for the same failures.
INSTANTIATE_TEST_SUITE_P(
    Failures, TransportFailure,
    ::testing::Values(
        TransportCase{"refused", nullptr, static_cast<std::int32_t>(0x80072EFD)},
        TransportCase{"dropped", [] { return Drop(); }, static_cast<std::int32_t>(0x80072EFE)},
        TransportCase{"reset", [] { return Reset(); }, static_cast<std::int32_t>(0x80072EFE)},
        TransportCase{
            "cut short",
            [] {
                return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true};
            },
            static_cast<std::int32_t>(0x80072EFE)},
        TransportCase{"stalled", [] { return Stall(); }, static_cast<std::int32_t>(0x80072EE2)},
        TransportCase{"not HTTP",
                      [] {
                          return ScriptedAnswer{"SSH-2.0-x\r\n\r\n", true};
                      },
                      kInvalidAnswer}),
    [](const auto& testInfo) {
        std::string name = testInfo.param.name;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

TEST_F(HttpClientTest, SendWithoutOpenIsAFailure) {
    EXPECT_THROW(client()->send(""), Failure);
}

}  // namespace
}  // namespace trv::test
