// A request that got no byte of an answer (the server refused the connection, reset or closed
// it first) is tried again, at once and then after growing pauses, before its exchange fails:
// a server that restarts costs the dealer nothing. An answer that began is never asked again.

#include "ExchangeFixture.h"
#include "exchange/IdempotencyKey.h"

namespace trv::test {
namespace {

using std::chrono::seconds;

// An answer whose head came and whose body was cut short by a closed connection.
ScriptedAnswer CutAfterTheHead() {
    ScriptedAnswer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    answer.close = true;
    return answer;
}

class RequestWithoutAnswer : public ExchangeTest {
  protected:
    std::size_t triesLogged() const {
        std::size_t count = 0;
        const std::string text = log();
        for (auto at = text.find("got no answer"); at != std::string::npos;
             at = text.find("got no answer", at + 1)) {
            ++count;
        }
        return count;
    }

    // The run's clock moved on by `pauses` since `from` (a pause rounds up to whole
    // milliseconds).
    void expectPaused(std::chrono::steady_clock::time_point from, seconds pauses) const {
        const auto paused = fakes.clock.now() - from;
        EXPECT_GE(paused, pauses);
        EXPECT_LT(paused, pauses + std::chrono::milliseconds(100));
    }
};

struct RepeatCase {
    const char* exchange;
    std::string path;
    std::vector<ScriptedAnswer> answers;  // the path's answers in turn, the last repeating
    std::size_t tries;
    seconds paused;
};

// Each exchange that met a server going down and coming back: the tries that got nothing
// are logged (never with a password), the pauses are waits on the run's clock, and the
// exchange ends as if the server had been there all along. The upload goes again as it
// was, with the key that tells the server it is the same.
TEST_F(RequestWithoutAnswer, IsTriedAgainUntilTheServerAnswers) {
    TempFolder orders;
    orders.write("A1.TXT", "order");
    server.answer("/trv/GetAcks", {Ok("<acks><ack><name>A.ACK</name><text>a</text></ack></acks>")});
    const RepeatCase cases[] = {
        {"online status", "/trv/Online", {Drop(), Reset(), Drop(), Ok("1True")}, 4, seconds(6)},
        {"upload",
         "/trv/Upload",
         {Reset(), Drop(), Ok("1 order file(s) received.")},
         3,
         seconds(2)},
        // The purge goes on the connection its list came on: found closed, a new one at once.
        {"purge on a kept connection", "/trv/PurgeAcks", {Drop(), Ok("purged")}, 2, seconds(0)},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.exchange);
        server.answer(c.path, c.answers);
        const std::size_t before = server.requestsTo(c.path).size();
        const auto startOfCase = fakes.clock.now();
        const std::size_t loggedBefore = triesLogged();

        if (c.path == "/trv/Online") {
            EXPECT_TRUE(exchange.GetOnlineStatus());
        } else if (c.path == "/trv/Upload") {
            EXPECT_EQ(exchange.UploadOrders({orders.file("A1.TXT")}).text,
                      "1 order file(s) received.");
        } else {
            EXPECT_EQ(exchange.DownloadAcks().text, "1 acknowledgment file(s) downloaded.");
        }

        const auto requests = server.requestsTo(c.path);
        ASSERT_EQ(requests.size() - before, c.tries);
        expectPaused(startOfCase, c.paused);
        EXPECT_EQ(triesLogged() - loggedBefore, c.tries - 1);
        for (std::size_t k = before + 1; k < requests.size(); ++k) {
            EXPECT_EQ(requests[k].body, requests[before].body) << "try " << k - before + 1;
            EXPECT_EQ(requests[k].header(IdempotencyKey::kHeaderName),
                      requests[before].header(IdempotencyKey::kHeaderName))
                << "try " << k - before + 1;
        }
    }
    EXPECT_TRUE(server.requestsTo("/trv/Upload").front().header(IdempotencyKey::kHeaderName));
    EXPECT_EQ(fakes.windows.eventsOf("messagebox").size(), 0u);
    EXPECT_EQ(log().find("pw%231"), std::string::npos) << log();
    EXPECT_EQ(log().find("Password="), std::string::npos) << log();
    EXPECT_NE(log().find("GET http://127.0.0.1:"), std::string::npos) << log();
}

struct BudgetCase {
    int retrySeconds;
    std::size_t tries;
    seconds paused;
};

// A server that stays away fails the exchange with its own report once the pauses have
// added up to the service account's RetrySeconds (about a minute unless set).
TEST_F(RequestWithoutAnswer, GivesUpWithTheReportOnceThePausesAreUsedUp) {
    for (const BudgetCase& c : {BudgetCase{60, 7, seconds(60)}, BudgetCase{5, 4, seconds(5)},
                                BudgetCase{0, 2, seconds(0)}}) {
        SCOPED_TRACE(c.retrySeconds);
        LoopbackHttpServer away;
        away.answer("/trv/DealerStatus", {Drop()});
        run.settings.DealerStatusURL = away.url("/trv/DealerStatus?DealerID=D1&Password=pw%231");
        run.serviceAccount.RetrySeconds = c.retrySeconds;
        fakes.windows.events.clear();
        const auto startOfCase = fakes.clock.now();

        EXPECT_EQ(endCode([&] { exchange.GetDealerStatus(); }), 1);

        EXPECT_EQ(away.requestsTo("/trv/DealerStatus").size(), c.tries);
        expectPaused(startOfCase, c.paused);
        EXPECT_NE(shownReport().find("Source = GetDealerStatus-" + std::string(HttpClientSource())),
                  std::string::npos)
            << shownReport();
    }
}

// Once any byte of an answer came the server has spoken: an answer cut short, or a server
// silent after the request, fails the exchange at its first try.
TEST_F(RequestWithoutAnswer, AnAnswerThatBeganIsNeverAskedForAgain) {
    for (const ScriptedAnswer& broken : {CutAfterTheHead(), Stall()}) {
        LoopbackHttpServer failing;
        failing.answer("/trv/Online", {broken, Ok("1True")});
        run.settings.OnlineStatusURL = failing.url("/trv/Online?DealerID=D1&Password=pw%231");
        fakes.windows.events.clear();

        EXPECT_EQ(endCode([&] { exchange.GetOnlineStatus(); }), 1);

        EXPECT_EQ(failing.requestsTo("/trv/Online").size(), 1u);
        EXPECT_EQ(triesLogged(), 0u);
    }
}

}  // namespace
}  // namespace trv::test
