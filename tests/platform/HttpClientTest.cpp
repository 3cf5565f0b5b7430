#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SystemUnderTest.h"
#include "platform/Failure.h"
#include "platform/HttpRedirects.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

class HttpClientTest : public ::testing::Test {
  protected:
    std::unique_ptr<HttpClient> client(HttpLimits timeouts = {}) {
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

void PrintTo(const StatusLineCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.statusLine);
}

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

void PrintTo(const CharsetCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.contentType) << " " << ::testing::PrintToString(c.body);
}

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
    ::testing::Values(
        CharsetCase{"", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        CharsetCase{"text/xml; charset=ISO-8859-1", "gr\xFC\xDF", "gr\xC3\xBC\xC3\x9F"},
        CharsetCase{"text/plain;charset=\"windows-1252\"", "\x80", "\xE2\x82\xAC"},
        CharsetCase{"text/html; charset=UTF-8", "\xC3\xBC", "\xC3\xBC"},
        CharsetCase{"text/plain; charset=windows-1255", "\xF9\xE0", "\xD7\xA9\xD7\x90"},
        CharsetCase{"text/html; charset=no-such-charset", "abc", "abc"},
        // A byte order mark says how the body is written, whatever the charset, and is dropped.
        CharsetCase{"", "\xEF\xBB\xBFSuccess", "Success"},
        CharsetCase{"text/xml; charset=ISO-8859-1", "\xEF\xBB\xBF\xC3\xBC", "\xC3\xBC"},
        CharsetCase{"text/xml; charset=utf-16", std::string("\xFF\xFE<\0\xFC\0", 6), "<\xC3\xBC"},
        CharsetCase{"text/xml; charset=utf-16", std::string("\xFE\xFF\0<\0\xFC", 6), "<\xC3\xBC"},
        CharsetCase{"text/xml; charset=UTF-16LE", std::string("\xFF\xFE<\0", 4), "<"},
        CharsetCase{"", std::string("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8), "<\xF0\x9F\x98\x80"},
        CharsetCase{"text/xml; charset=utf-16le", std::string("<\0\xFC\0", 4), "<\xC3\xBC"},
        CharsetCase{"text/xml; charset=utf-16be", std::string("\0<\xD8\x3D", 4), "<\xEF\xBF\xBD"}));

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

// How many header lines of that name (letter case ignored) the request carried.
std::size_t HeaderCount(const ReceivedRequest& request, const std::string& name) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < request.headers.size();) {
        const std::size_t end = request.headers.find("\r\n", at);
        const std::string line = request.headers.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            ++count;
        }
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return count;
}

TEST_F(HttpClientTest, SendsASetHeaderOnceInEveryRoundOfItsRequestOnly) {
    server.handle([](const ReceivedRequest& request) {
        if (request.header("Authorization")) return Ok("stored");
        return Reply("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
    });
    auto http = client();
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    http->setRequestHeader("Idempotency-Key", "\"replaced\"");
    http->setRequestHeader("idempotency-key", "\"0f1e\"");
    http->send("<orderfiles></orderfiles>");
    EXPECT_EQ(http->responseText(), "stored");
    http->open("GET", server.url("/status"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    EXPECT_EQ(http->responseText(), "stored");

    // The first round goes without the account and is challenged; the second carries it.
    auto uploads = server.requestsTo("/upload");
    ASSERT_EQ(uploads.size(), 2u);
    for (const ReceivedRequest& upload : uploads) {
        EXPECT_EQ(HeaderCount(upload, "Idempotency-Key"), 1u) << upload.headers;
        EXPECT_EQ(upload.header("Idempotency-Key"), "\"0f1e\"");
        EXPECT_EQ(upload.body, "<orderfiles></orderfiles>");
    }
    auto later = server.requestsTo("/status");
    ASSERT_FALSE(later.empty());
    for (const ReceivedRequest& request : later) {
        EXPECT_FALSE(request.header("Idempotency-Key")) << "a header outlived its request";
    }
}

// A body produced in pieces of changing length, as a document produced file by file is; it
// counts its passes, so a test sees how often it was sent.
class PiecewiseBody final : public BodySource {
  public:
    explicit PiecewiseBody(std::string text) : text_(std::move(text)) {}

    std::uint64_t size() const override { return text_.size(); }
    void restart() override {
        at_ = 0;
        ++passes;
    }
    std::size_t read(char* buffer, std::size_t capacity) override {
        if (failAt && at_ >= *failAt) throw Failure(75, "orders", "The order file changed");
        const std::size_t length = std::min({capacity, text_.size() - at_, 1 + at_ % 7919});
        std::copy_n(text_.data() + at_, length, buffer);
        at_ += length;
        return length;
    }

    int passes = 0;
    std::optional<std::size_t> failAt;

  private:
    std::string text_;
    std::size_t at_ = 0;
};

std::string VariedText(std::size_t size) {
    std::string text(size, '\0');
    // A CDATA end, a two-byte letter, a line break and a NUL, over and over.
    constexpr std::string_view kPattern("]]>ab\xC3\xBC\r\n\0", 10);
    for (std::size_t i = 0; i < size; ++i) text[i] = kPattern[i % kPattern.size()];
    return text;
}

// A streamed body arrives whole with its length declared up front, and again whole when a
// challenge or a redirect makes the client send it once more.
TEST_F(HttpClientTest, SendsAStreamedBodyWholeInEveryRound) {
    const std::string text = VariedText(3'000'000);
    server.handle([](const ReceivedRequest& request) {
        if (request.path == "/upload") {
            return Reply("HTTP/1.1 307 Temporary Redirect", "", "Location: /stored\r\n");
        }
        if (request.header("Authorization")) return Ok("stored");
        return Reply("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
    });
    PiecewiseBody body(text);
    auto http = client();
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    http->send(body);
    EXPECT_EQ(http->responseText(), "stored");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);  // the redirect, the challenge, the answer
    for (const ReceivedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Length"), std::to_string(text.size()));
        EXPECT_FALSE(request.header("Transfer-Encoding"));
        EXPECT_TRUE(request.body == text)
            << request.target << ": " << request.body.size() << " bytes";
    }
}

// A source that fails while its body goes out ends the request with the source's failure,
// not with one of the transport's.
TEST_F(HttpClientTest, AFailureOfTheBodysSourceEndsTheRequestWithIt) {
    server.answer("/upload", {Ok("stored")});
    PiecewiseBody body(VariedText(2'000'000));
    body.failAt = 1'000'000;
    auto http = client();
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    try {
        http->send(body);
        ADD_FAILURE() << "the request went through";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 75);
        EXPECT_EQ(failure.source(), "orders");
    }
    for (const ReceivedRequest& request : server.requests()) {
        EXPECT_LT(request.body.size(), 2'000'000u) << "a cut body taken for a whole one";
    }
}

struct BadHeaderCase {
    std::string name;
    std::string value;
};

void PrintTo(const BadHeaderCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.name) << ": " << ::testing::PrintToString(c.value);
}

class BadHeader : public HttpClientTest, public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(BadHeader, IsRefusedSoNoLineCanBeSmuggledIn) {
    auto http = client();
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    EXPECT_THROW(http->setRequestHeader(GetParam().name, GetParam().value), Failure);
}

INSTANTIATE_TEST_SUITE_P(Fields, BadHeader,
                         ::testing::Values(BadHeaderCase{"", "x"},
                                           BadHeaderCase{"Idempotency Key", "x"},
                                           BadHeaderCase{"X-Key:", "x"},
                                           BadHeaderCase{"X-Key", "a\r\nX-Other: b"},
                                           BadHeaderCase{"X-Key", "a\nb"},
                                           BadHeaderCase{"X-Key", std::string("a\0b", 3)}));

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

// A head line longer than any client holds is the server's fault, not the machine's: a
// transport failure with the number and words of an oversized header, on both systems.
TEST_F(HttpClientTest, AnOversizedHeaderLineIsATransportFailureThatSaysSo) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's HTTP client cuts a head line at 1,460 characters and goes on; "
                        "Windows' refuses a head over 64 KB with this number itself";
    server.answer(
        "/x",
        {ScriptedAnswer{"HTTP/1.1 200 OK\r\nX-Filler: " + std::string(std::size_t{1} << 20, 'x') +
                            "\r\nContent-Length: 2\r\n\r\nok",
                        true}});
    try {
        get("/x");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), HttpClientSource());
        EXPECT_EQ(failure.number(), static_cast<std::int32_t>(0x80072F96)) << failure.description();
        std::string words = failure.description();
        std::transform(words.begin(), words.end(), words.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(words.find("header"), std::string::npos) << failure.description();
    }
}

struct RedirectCase {
    std::string method;
    int status;
    bool followed;
};

void PrintTo(const RedirectCase& c, std::ostream* out) {
    *out << c.method << " " << c.status;
}

class Redirect : public HttpClientTest, public ::testing::WithParamInterface<RedirectCase> {};

// A redirect is followed where it keeps the request whole; one that would make a POST a GET
// without its body is the POST's answer.
TEST_P(Redirect, IsFollowedOnlyWhereTheRequestStaysWhole) {
    const std::string statusLine = "HTTP/1.1 " + std::to_string(GetParam().status) + " Moved";
    server.handle([&](const ReceivedRequest& request) {
        if (request.path == "/old") {
            return Reply(statusLine, "moved", "Location: /new?DealerID=D1&Password=pw%231\r\n");
        }
        return Reply("HTTP/1.1 201 Arrived", request.method + " " + request.body);
    });
    const std::string body = GetParam().method == "GET" ? "" : "<names><name>A1</name></names>";

    auto http = client();
    http->open(GetParam().method, server.url("/old?DealerID=D1"), "halvorne\\TRVUSER", "s3cret");
    http->send(body);

    auto arrived = server.requestsTo("/new");
    if (GetParam().followed) {
        EXPECT_EQ(http->status(), 201);
        EXPECT_EQ(http->statusText(), "Arrived");
        EXPECT_EQ(http->responseText(), GetParam().method + " " + body);
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].target, "/new?DealerID=D1&Password=pw%231");
    } else {
        EXPECT_EQ(http->status(), GetParam().status);
        EXPECT_EQ(http->statusText(), "Moved");
        EXPECT_EQ(http->responseText(), "moved");
        EXPECT_TRUE(arrived.empty()) << "the POST went on as " << arrived[0].method;
    }
    EXPECT_EQ(server.requestsTo("/old").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Redirect,
    ::testing::Values(RedirectCase{"GET", 301, true}, RedirectCase{"GET", 302, true},
                      RedirectCase{"GET", 303, true}, RedirectCase{"GET", 307, true},
                      RedirectCase{"GET", 308, true}, RedirectCase{"POST", 307, true},
                      RedirectCase{"POST", 308, true}, RedirectCase{"POST", 301, false},
                      RedirectCase{"POST", 302, false}, RedirectCase{"POST", 303, false}),
    [](const auto& testInfo) {
        return testInfo.param.method + std::to_string(testInfo.param.status);
    });

constexpr auto kRedirectFailed = static_cast<std::int32_t>(0x80072F7C);

// "/hop?n" answers with a redirect to "/hop?n-1" down to "/hop?0", which answers "arrived".
void ServeRedirectChain(LoopbackHttpServer& server) {
    server.handle([](const ReceivedRequest& request) {
        const int left = std::stoi(request.target.substr(request.target.find('?') + 1));
        if (left == 0) return Ok("arrived");
        return Reply("HTTP/1.1 302 Found", "",
                     "Location: /hop?" + std::to_string(left - 1) + "\r\n");
    });
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
    ServeRedirectChain(server);
    EXPECT_EQ(get("/hop?" + std::to_string(kMostRedirects))->responseText(), "arrived");

    auto http = client();
    http->open("GET", server.url("/hop?" + std::to_string(kMostRedirects + 1)), "halvorne\\TRVUSER",
               "s3cret");
    try {
        http->send("");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), HttpClientSource());
        EXPECT_EQ(failure.number(), kRedirectFailed);
        EXPECT_EQ(failure.description().find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(server.requestsTo("/hop").size(), 2u * kMostRedirects + 2u);
}

TEST_F(HttpClientTest, ARedirectToAnotherSchemeIsAFailure) {
    server.answer("/x", {Reply("HTTP/1.1 302 Found", "", "Location: ftp://127.0.0.1/x\r\n")});
    auto http = client();
    http->open("GET", server.url("/x"), "halvorne\\TRVUSER", "s3cret");
    try {
        http->send("");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kRedirectFailed);
    }
}

struct SchemeCase {
    std::string from, to;
    bool allowed;
};

TEST(RedirectRule, NeverLeavesHttpsForPlainHttpOrAnyOtherScheme) {
    for (const SchemeCase& c :
         {SchemeCase{"http", "http", true}, SchemeCase{"http", "https", true},
          SchemeCase{"https", "https", true}, SchemeCase{"https", "http", false},
          SchemeCase{"http", "ftp", false}, SchemeCase{"https", "file", false}}) {
        EXPECT_EQ(RedirectAllowed({c.from, "h", 1}, {c.to, "h", 1}), c.allowed)
            << c.from << " to " << c.to;
    }
}

struct AccountCase {
    std::string name;
    // The address the upload is redirected to, given the server's and another one's address.
    std::function<std::string(const LoopbackHttpServer& server, const LoopbackHttpServer& other)>
        target;
    bool accountGoesThere;
};

void PrintTo(const AccountCase& c, std::ostream* out) {
    *out << c.name;
}

class AccountAfterRedirect : public HttpClientTest,
                             public ::testing::WithParamInterface<AccountCase> {};

// The account goes at once to the server that asked for Basic, and after a redirect only
// to that same host and port: another host that asks for it does not get it either.
TEST_P(AccountAfterRedirect, GoesOnlyToTheHostTheRequestWasOpenedFor) {
    const std::string authorization = "Basic aGFsdm9ybmVcVFJWVVNFUjpzM2NyZXQ=";
    LoopbackHttpServer other;
    const std::string target = GetParam().target(server, other);
    auto protectedServer = [&](const ReceivedRequest& request) {
        if (request.header("Authorization") != authorization) {
            return Reply("HTTP/1.1 401 Unauthorized", "",
                         "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
        }
        if (request.path == "/upload") {
            return Reply("HTTP/1.1 307 Temporary Redirect", "", "Location: " + target + "\r\n");
        }
        return Ok("received " + request.body);
    };
    server.handle(protectedServer);
    other.handle(protectedServer);

    EXPECT_EQ(get("/login")->statusText(), "OK");  // the server asks for Basic alone
    auto upload = client();
    upload->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    upload->send("<orderfiles></orderfiles>");

    std::vector<ReceivedRequest> there = server.requestsTo("/moved");
    for (const ReceivedRequest& request : other.requestsTo("/moved")) there.push_back(request);
    ASSERT_FALSE(there.empty());
    EXPECT_EQ(there.back().body, "<orderfiles></orderfiles>");
    if (GetParam().accountGoesThere) {
        EXPECT_EQ(upload->responseText(), "received <orderfiles></orderfiles>");
    } else {
        EXPECT_EQ(upload->status(), 401);
        for (const ReceivedRequest& request : there) {
            EXPECT_FALSE(request.header("Authorization")) << "the account went to " << target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AccountAfterRedirect,
    ::testing::Values(AccountCase{"same_host",
                                  [](const LoopbackHttpServer& server, const LoopbackHttpServer&) {
                                      return server.url("/moved");
                                  },
                                  true},
                      AccountCase{"another_port",
                                  [](const LoopbackHttpServer&, const LoopbackHttpServer& other) {
                                      return other.url("/moved");
                                  },
                                  false},
                      AccountCase{"another_host_name",
                                  [](const LoopbackHttpServer& server, const LoopbackHttpServer&) {
                                      // The same server under another name is another host.
                                      std::string url = server.url("/moved");
                                      return url.replace(url.find("127.0.0.1"), 9, "localhost");
                                  },
                                  false}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(HttpClientTest, SendWithoutOpenIsAFailure) {
    EXPECT_THROW(client()->send(""), Failure);
}

// An answer larger than the limit stops the transfer, whether it says its length up front
// or only closes the connection at its end.
TEST_F(HttpClientTest, AnAnswerLargerThanTheLimitFails) {
    const std::string body((1 << 20) + 1, 'x');
    for (const ScriptedAnswer& answer :
         {Ok(body), ScriptedAnswer{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, true}}) {
        server.answer("/big", {answer});
        HttpLimits limits;
        limits.maxAnswerBytes = 1 << 20;
        auto http = client(limits);
        http->open("GET", server.url("/big"), "halvorne\\TRVUSER", "s3cret");
        try {
            http->send("");
            ADD_FAILURE() << "an answer over the limit was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), kAnswerTooLargeNumber);
            EXPECT_EQ(failure.description(), "answer larger than 1 MB");
        }
    }
    // At the limit it is an answer like any other.
    server.answer("/big", {Ok(std::string(1 << 20, 'x'))});
    HttpLimits limits;
    limits.maxAnswerBytes = 1 << 20;
    auto http = client(limits);
    http->open("GET", server.url("/big"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    EXPECT_EQ(http->responseText().size(), std::size_t{1} << 20);
}

// A server that stops answering is given up within a second of the stall limit (libcurl's
// own low-speed window overshot it by the whole limit again), whatever the request and
// whether or not it is the first on its client's connection.
struct StallCase {
    std::string method;
    bool secondOnItsConnection;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.method << (c.secondOnItsConnection ? " second" : " first");
}

class StalledRequest : public HttpClientTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledRequest, FailsWithinASecondOfTheLimit) {
    server.answer("/first", {Ok("list")});
    server.answer("/quiet", {Stall()});
    HttpLimits limits;
    limits.stall = std::chrono::seconds(2);
    auto http = client(limits);
    if (GetParam().secondOnItsConnection) {
        http->open("GET", server.url("/first"), "halvorne\\TRVUSER", "s3cret");
        http->send("");
        ASSERT_EQ(http->responseText(), "list");
    }
    http->open(GetParam().method, server.url("/quiet"), "halvorne\\TRVUSER", "s3cret");
    const auto started = std::chrono::steady_clock::now();
    try {
        http->send(GetParam().method == "GET" ? "" : "R000001.ACK\r\n");
        ADD_FAILURE() << "a silent server gave an answer";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), static_cast<std::int32_t>(0x80072EE2)) << failure.description();
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // One second of grace, and a little more for a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(3400));
    // Sent once: a request the server may have acted on is never sent again unasked.
    EXPECT_EQ(server.requestsTo("/quiet").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, StalledRequest,
                         ::testing::Values(StallCase{"GET", false}, StallCase{"GET", true},
                                           StallCase{"POST", false}, StallCase{"POST", true}),
                         [](const auto& testInfo) {
                             return testInfo.param.method +
                                    (testInfo.param.secondOnItsConnection ? "_second" : "_first");
                         });

// A server that stops reading holds the sender of a large body once the line's buffers are
// full: the stall watch gives the upload up as it gives up a silent answer.
TEST_F(HttpClientTest, AnUploadTheServerStopsReadingFailsWithinASecondOfTheLimit) {
    server.neverRead("/upload");
    HttpLimits limits;
    limits.stall = std::chrono::seconds(2);
    auto http = client(limits);
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    const auto started = std::chrono::steady_clock::now();
    try {
        http->send(std::string(64 << 20, 'x'));
        ADD_FAILURE() << "an upload nobody read was answered";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), static_cast<std::int32_t>(0x80072EE2)) << failure.description();
    }
    // Generous: the line's buffers take a while to fill on a loaded machine.
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// An https address, or a redirect to one, whose port takes the connection but never speaks
// TLS (a plain-http port that waits for a request head, a port forwarded to the wrong
// service) fails as a silent line does, within the stall time, not the far longer connect
// time, and says why in words a supporter can act on.
struct SilentTlsCase {
    std::string name;
    bool redirected;  // reached by a redirect from a plain-http address
};

void PrintTo(const SilentTlsCase& c, std::ostream* out) {
    *out << c.name;
}

class SilentTlsPort : public HttpClientTest, public ::testing::WithParamInterface<SilentTlsCase> {
  protected:
    LoopbackHttpServer silent;  // reads whatever comes and never answers it
};

TEST_P(SilentTlsPort, FailsWithinTheStallTimeSayingThePortIsNoTlsServer) {
    const std::string origin = silent.url("");  // "http://127.0.0.1:PORT"
    const std::string hostAndPort = origin.substr(std::string("http://").size());
    const std::string secure = "https://" + hostAndPort + "/list?DealerID=D1";
    server.answer("/moved", {Reply("HTTP/1.1 302 Found", "", "Location: " + secure + "\r\n")});
    HttpLimits limits;
    limits.connect = std::chrono::seconds(60);
    limits.stall = std::chrono::seconds(2);
    auto http = client(limits);
    http->open("GET", GetParam().redirected ? server.url("/moved") : secure, "halvorne\\TRVUSER",
               "s3cret");
    const auto started = std::chrono::steady_clock::now();
    try {
        http->send("");
        ADD_FAILURE() << "a port that never spoke TLS gave an answer";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), HttpClientSource());
        EXPECT_EQ(failure.number(), static_cast<std::int32_t>(0x80072EE2)) << failure.description();
        EXPECT_EQ(failure.description(), hostAndPort +
                                             " took the connection but does not answer as a TLS "
                                             "(https) server: nothing came for 2 seconds");
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // What is proved is the stall time, not the connect time: a loaded machine (Wine on two
    // busy cores took 4.1 s once) may add seconds, never tens of them.
    EXPECT_LT(waited, limits.connect / 2);
    EXPECT_EQ(silent.connectionsAccepted(), 1u);
    EXPECT_TRUE(silent.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, SilentTlsPort,
                         ::testing::Values(SilentTlsCase{"https_address", false},
                                           SilentTlsCase{"redirect_from_http", true}),
                         [](const auto& testInfo) { return testInfo.param.name; });

// A line that moves next to nothing is as dead as a silent one: an answer that comes a few
// bytes a second, never silent for long, is given up once the stall time has shown it is
// below the least speed (100 bytes a second), on the first request and on a kept connection.
TEST_F(HttpClientTest, ATricklingAnswerFailsLikeAStall) {
    server.answer("/first", {Ok("list")});
    server.answer("/slow", {Trickle(std::string(400, 'x'), std::chrono::milliseconds(50))});
    HttpLimits limits;
    limits.stall = std::chrono::seconds(2);
    auto http = client(limits);
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second on its connection" : "first on its connection");
        if (second) {
            http->open("GET", server.url("/first"), "halvorne\\TRVUSER", "s3cret");
            http->send("");
            ASSERT_EQ(http->responseText(), "list");
        }
        http->open("GET", server.url("/slow"), "halvorne\\TRVUSER", "s3cret");
        const auto started = std::chrono::steady_clock::now();
        try {
            http->send("");
            ADD_FAILURE() << "a trickle was taken for an answer";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), static_cast<std::int32_t>(0x80072EE2));
            EXPECT_EQ(failure.description(),
                      "Less than 100 bytes a second moved on the connection over 2 seconds");
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, std::chrono::milliseconds(1900));
        EXPECT_LT(waited, std::chrono::milliseconds(3400));
    }
}

// A slow line that keeps above the least speed goes on for as long as the answer takes: two
// stall times here. The answer comes at four times the least speed, in pieces that each are
// the least of a whole stall time. A loaded machine may hold the sending thread for half a
// second (seen under Wine), after which the bytes of the window before the hold fall short of
// the least; the piece that follows makes the window whole again, so only a hold of more than
// one and a half seconds, a silence of nearly the stall time, could fail the answer.
TEST_F(HttpClientTest, ASlowAnswerAboveTheLeastSpeedIsTaken) {
    server.answer("/slow", {Trickle(std::string(1600, 'x'), std::chrono::milliseconds(500), 200)});
    HttpLimits limits;
    limits.stall = std::chrono::seconds(2);
    auto http = client(limits);
    http->open("GET", server.url("/slow"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    EXPECT_EQ(http->responseText(), std::string(1600, 'x'));
}

// A server that takes a POST and hangs up without a word has failed it, even on a kept
// connection (where a client may take the hang-up for an idle connection's end and send the
// request again): a purge or a marking must never go twice unasked.
TEST_F(HttpClientTest, APostTheServerHungUpOnIsAFailureAndNeverSentAgain) {
    server.answer("/first", {Ok("list")});
    server.answer("/purge", {Drop(), Ok("")});
    auto http = client();
    http->open("GET", server.url("/first"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    ASSERT_EQ(http->responseText(), "list");
    http->open("POST", server.url("/purge"), "halvorne\\TRVUSER", "s3cret");
    EXPECT_THROW(http->send("R000001.ACK\r\n"), Failure);
    EXPECT_EQ(server.requestsTo("/purge").size(), 1u);
}

// Keeps the counts a request told, and stops it once `stopWhen` says so.
class CountingWatcher final : public TransferWatcher {
  public:
    bool moved(const TransferCount& count) override {
        counts.push_back(count);
        return !(stopWhen && stopWhen(count));
    }
    TransferCount last() const { return counts.empty() ? TransferCount{} : counts.back(); }

    std::vector<TransferCount> counts;
    std::function<bool(const TransferCount&)> stopWhen;
};

// A window shows how far a request has come: the body's bytes of its length on the way out,
// the answer's bytes of its declared length on the way in, never more than the whole.
TEST_F(HttpClientTest, TellsItsWatcherTheBytesOfBothDirectionsAsTheyMove) {
    const std::string answer(300'000, 'a');
    server.answer("/upload", {Ok(answer)});
    const std::string body(200'000, 'b');
    CountingWatcher watcher;
    auto http = client();
    http->watchTransfer(&watcher);
    http->open("POST", server.url("/upload"), "halvorne\\TRVUSER", "s3cret");
    http->send(body);
    ASSERT_EQ(http->responseText(), answer);

    ASSERT_FALSE(watcher.counts.empty());
    for (const TransferCount& count : watcher.counts) {
        EXPECT_LE(count.sent, body.size());
        EXPECT_LE(count.received, answer.size());
    }
    EXPECT_EQ(watcher.last().sent, body.size());
    EXPECT_EQ(watcher.last().sendTotal, body.size());
    EXPECT_EQ(watcher.last().received, answer.size());
    EXPECT_EQ(watcher.last().receiveTotal, answer.size());
}

// The dealer stops a transfer that is under way: the request ends at once with its own
// failure, long before the line's stall time, and none of the answer is kept.
TEST_F(HttpClientTest, AWatcherThatSaysStopEndsTheRequestAtOnce) {
    server.answer("/slow", {Trickle(std::string(5000, 'x'), std::chrono::milliseconds(20))});
    CountingWatcher watcher;
    watcher.stopWhen = [](const TransferCount& count) { return count.received >= 10; };
    auto http = client();
    http->watchTransfer(&watcher);
    http->open("GET", server.url("/slow"), "halvorne\\TRVUSER", "s3cret");
    const auto started = std::chrono::steady_clock::now();
    try {
        http->send("");
        ADD_FAILURE() << "the request went on after its watcher stopped it";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kTransferStoppedNumber);
        EXPECT_EQ(failure.description(), kTransferStoppedText);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(http->responseText(), "");

    // Told no more, the client carries the next request as ever.
    server.answer("/next", {Ok("list")});
    http->watchTransfer(nullptr);
    http->open("GET", server.url("/next"), "halvorne\\TRVUSER", "s3cret");
    http->send("");
    EXPECT_EQ(http->responseText(), "list");
}

}  // namespace
}  // namespace trv::test
