// The Linux client through real proxies from Debian's packages, in front of the loopback
// server: a run's requests go through with the credentials of the proxy variable, whatever
// login the proxy asks for, and nothing of those credentials reaches the server.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "RealProxy.h"
#include "SystemUnderTest.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

constexpr const char* kProxyUser = "clerk";
constexpr const char* kProxyPassword = "pr0xy-pw";
// "halvorne\TRVUSER:s3cret" in base64, which the server asks for.
constexpr const char* kServiceAccount = "Basic aGFsdm9ybmVcVFJWVVNFUjpzM2NyZXQ=";

struct ProxyCase {
    std::string name;
    ProxyLogin login;
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.name;
}

class ThroughARealProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ThroughARealProxy, CarriesARunsRequestsAndKeepsItsCredentialsFromTheServer) {
    RealProxy proxy(GetParam().login, kProxyUser, kProxyPassword);
    LoopbackHttpServer server;
    // As an HTTP/1.1 server does, it closes a connection its request asked to close (tinyproxy
    // asks, and would relay the next request of a kept connection to it unread).
    server.handle([](const ReceivedRequest& request) {
        const bool close = request.header("Connection") == "close";
        const std::string closing = close ? "Connection: close\r\n" : "";
        ScriptedAnswer answer = request.header("Authorization") != kServiceAccount
                                    ? Reply("HTTP/1.1 401 Unauthorized", "",
                                            "WWW-Authenticate: Basic realm=\"TRV\"\r\n" + closing)
                                    : Reply("HTTP/1.1 200 OK",
                                            request.method + " " + request.path + " " +
                                                std::to_string(request.body.size()),
                                            closing);
        answer.close = close;
        return answer;
    });
    const bool login = GetParam().login != ProxyLogin::None;
    SystemProxy systemProxy(proxy.address(login ? kProxyUser : "", kProxyPassword));

    auto clients = MakeHttpClientFactory();
    auto send = [&](std::unique_ptr<HttpClient>& http, const std::string& method,
                    const std::string& path, const std::string& body) {
        http->open(method, server.url(path), "halvorne\\TRVUSER", "s3cret");
        http->send(body);
        return http->responseText();
    };
    auto http = clients->create({});
    EXPECT_EQ(send(http, "GET", "/trv/Authenticate?DealerID=D1", ""), "GET /trv/Authenticate 0");
    const std::string orders = "<orderfiles>" + std::string(1'000'000, 'o') + "</orderfiles>";
    http = clients->create({});
    EXPECT_EQ(send(http, "POST", "/trv/Upload", orders),
              "POST /trv/Upload " + std::to_string(orders.size()));
    http = clients->create({});
    EXPECT_EQ(send(http, "GET", "/trv/Acks", ""), "GET /trv/Acks 0");
    EXPECT_EQ(send(http, "POST", "/trv/PurgeAcks", "R000001.ACK\r\n"), "POST /trv/PurgeAcks 13");

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const ReceivedRequest& request : requests) {
        // Both proxies name themselves in what they forward.
        EXPECT_TRUE(request.header("Via")) << "not through the proxy: " << request.target;
        EXPECT_FALSE(request.header("Proxy-Authorization")) << request.target;
        for (const std::string& secret :
             {std::string(kProxyPassword), std::string("Y2xlcms6cHIweHktcHc")}) {
            EXPECT_EQ(request.headers.find(secret), std::string::npos) << request.headers;
            EXPECT_EQ(request.target.find(secret), std::string::npos) << request.target;
        }
    }
}

// tinyproxy closes a client's connection right after each answer without saying so, and a
// POST sent on it in that moment could not be sent again. So after an answer a proxy relayed
// (it names itself in Via) without saying that the connection stays open, a POST takes a new
// connection; a GET keeps the old one, and so does a POST after a proxy that says it holds.
TEST(RelayedAnswers, APostTakesANewConnectionAfterAProxyThatDidNotSayItHolds) {
    struct Case {
        const char* name;
        std::string headers;
        std::size_t connections;
    };
    for (const Case& c : {Case{"not relayed", "", 1}, Case{"relayed, silent", "Via: 1.1 p\r\n", 2},
                          Case{"relayed, holds", "Via: 1.1 p\r\nConnection: keep-alive\r\n", 1}}) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.answer("/list", {Reply("HTTP/1.1 200 OK", "list", c.headers)});
        server.answer("/status", {Reply("HTTP/1.1 200 OK", "1True", c.headers)});
        server.answer("/purge", {Reply("HTTP/1.1 200 OK", "purged", c.headers)});
        auto clients = MakeHttpClientFactory();
        auto send = [&](const std::string& method, const std::string& path) {
            auto http = clients->create({});
            http->open(method, server.url(path), "", "");
            http->send(method == "POST" ? "R000001.ACK\r\n" : "");
            return http->responseText();
        };
        EXPECT_EQ(send("GET", "/list"), "list");
        EXPECT_EQ(send("GET", "/status"), "1True");
        EXPECT_EQ(server.connectionsAccepted(), 1u);
        EXPECT_EQ(send("POST", "/purge"), "purged");
        EXPECT_EQ(server.connectionsAccepted(), c.connections);
    }
}

INSTANTIATE_TEST_SUITE_P(Logins, ThroughARealProxy,
                         ::testing::Values(ProxyCase{"tinyproxy_without_login", ProxyLogin::None},
                                           ProxyCase{"tinyproxy_basic", ProxyLogin::Basic},
                                           ProxyCase{"squid_digest", ProxyLogin::Digest},
                                           ProxyCase{"squid_ntlm", ProxyLogin::Ntlm}),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace trv::test
