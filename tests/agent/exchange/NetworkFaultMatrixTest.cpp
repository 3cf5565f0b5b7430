// Every exchange with the server against every way a server or a line fails, on the real
// exchange code, HTTP client and XML parser: each ends in bounded time with the report of
// its own exchange, stores, purges and marks nothing it should not, and never reaches the
// deletion of the transmission marker.

#include <chrono>

#include "ExchangeFixture.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr int kStallSeconds = 1;
// The stall time, a second of the watch's own grain and a loaded machine's delays.
constexpr auto kLongestRun = std::chrono::seconds(kStallSeconds) + 5s;

// What a faulty server does with the request the cell aims at.
enum class Fault {
    Refused,
    SilentBeforeHead,  // reads the request's head only, and answers nothing
    SilentAfterBody,   // reads the whole request, and answers nothing
    SilentMidBody,
    Trickle,
    ResetMidBody,
    ShortBody,  // closes before the declared length
    OversizedHeaderLine,
    RedirectLoop,
};

struct FaultCase {
    Fault fault;
    const char* name;
};

constexpr FaultCase kFaults[] = {
    {Fault::Refused, "refused"},
    {Fault::SilentBeforeHead, "silent_before_head"},
    {Fault::SilentAfterBody, "silent_after_body"},
    {Fault::SilentMidBody, "silent_mid_body"},
    {Fault::Trickle, "trickle"},
    {Fault::ResetMidBody, "reset_mid_body"},
    {Fault::ShortBody, "short_body"},
    {Fault::OversizedHeaderLine, "oversized_header_line"},
    {Fault::RedirectLoop, "redirect_loop"},
};

// A body of which a faulty server sends half, or trickles.
const std::string kBody(400, 'x');

// The head of an answer that declares kBody's length.
std::string HeadForBody() {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n";
}

ScriptedAnswer FaultyAnswer(Fault fault, const std::string& path) {
    const std::string half = kBody.substr(0, kBody.size() / 2);
    switch (fault) {
        case Fault::SilentAfterBody:
            return Stall();
        case Fault::SilentMidBody:
            return {HeadForBody() + half, false, true};
        case Fault::Trickle:
            // Ten bytes a second, a tenth of the least speed, and never a second silent.
            return Trickle(kBody, 100ms);
        case Fault::ResetMidBody:
            return {HeadForBody() + half, true, false, true};
        case Fault::ShortBody:
            return {HeadForBody() + half, true};
        case Fault::OversizedHeaderLine:
            return {"HTTP/1.1 200 OK\r\nX-Filler: " + std::string(1 << 20, 'a') +
                        "\r\nContent-Length: 0\r\n\r\n",
                    true};
        case Fault::RedirectLoop:
            // 307 keeps a POST a POST, so every exchange follows it.
            return Reply("HTTP/1.1 307 Temporary Redirect", "", "Location: " + path + "\r\n");
        case Fault::Refused:
        case Fault::SilentBeforeHead:
            break;
    }
    return Stall();
}

// The list answers the exchanges that store and confirm find.
const std::string kAckList =
    "<acks><ack><name>R000001.ACK</name><text>accepted</text></ack></acks>";
const std::string kFileList =
    "<files><file><name>PRICES.DAT</name><data>UHJpY2Vz</data><about>Prices</about></file>"
    "</files>";

// One exchange: the path of the request the fault hits, the settings key that addresses it,
// what goes well before it, how it runs, and the source prefix of its report.
struct ExchangeCase {
    const char* name;
    std::string path;
    std::string AgentSettings::*address;
    std::string prefix;
    std::function<void(HttpServerExchange&)> run;
    // The list whose answer comes before the request the fault hits (the purge and the
    // marking), and that answer.
    std::string listPath{};
    std::string listAnswer{};
};

const ExchangeCase kExchanges[] = {
    {"Login", "/trv/Login", &AgentSettings::AuthenticateURL, "AuthenticateTRVLogin-",
     [](HttpServerExchange& exchange) { exchange.AuthenticateTRVLogin(); }},
    {"OnlineStatus", "/trv/Online", &AgentSettings::OnlineStatusURL, "GetOnlineStatus-",
     [](HttpServerExchange& exchange) { exchange.GetOnlineStatus(); }},
    {"DealerStatus", "/trv/DealerStatus", &AgentSettings::DealerStatusURL, "GetDealerStatus-",
     [](HttpServerExchange& exchange) { exchange.GetDealerStatus(); }},
    {"OrderUpload", "/trv/Upload", &AgentSettings::UploadURL, "UploadOrders-",
     [](HttpServerExchange& exchange) { exchange.UploadOrders({}); }},
    {"AckList", "/trv/GetAcks", &AgentSettings::AckDownloadURL, "DownloadAcks-",
     [](HttpServerExchange& exchange) { exchange.DownloadAcks(); }},
    {"PurgeAcks", "/trv/PurgeAcks", &AgentSettings::PurgeAcksURL, "DownloadAcks-",
     [](HttpServerExchange& exchange) { exchange.DownloadAcks(); }, "/trv/GetAcks", kAckList},
    {"DownloadList", "/trv/GetFiles", &AgentSettings::FileDownloadURL, "DownloadFiles-",
     [](HttpServerExchange& exchange) { exchange.DownloadFiles(); }},
    {"MarkDownloads", "/trv/MarkFiles", &AgentSettings::MarkDownloadsURL, "DownloadFiles-",
     [](HttpServerExchange& exchange) { exchange.DownloadFiles(); }, "/trv/GetFiles", kFileList},
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

using MatrixCell = std::tuple<ExchangeCase, FaultCase>;

class NetworkFault : public ExchangeTest, public ::testing::WithParamInterface<MatrixCell> {
  protected:
    NetworkFault() {
        run.serviceAccount.StallTimeoutSeconds = kStallSeconds;
        run.request.FailureMarkerFile = folder.path() + "/failure";
        folder.write("failure", "");
    }

    const ExchangeCase& exchangeCase() const { return std::get<0>(GetParam()); }
    Fault fault() const { return std::get<1>(GetParam()).fault; }

    // The requests the server saw for a path, redirected rounds included.
    std::size_t requestsTo(const std::string& path) const { return server.requestsTo(path).size(); }
};

TEST_P(NetworkFault, EndsInBoundedTimeWithItsOwnReportAndNothingTakenForDone) {
    const ExchangeCase& cell = exchangeCase();
    if (fault() == Fault::OversizedHeaderLine && RunningUnderWine()) {
        GTEST_SKIP() << "Wine's HTTP client takes a header line of any length (Windows' own "
                        "refuses a head over its limit)";
    }
    if (!cell.listPath.empty()) server.answer(cell.listPath, {Ok(cell.listAnswer)});
    if (fault() == Fault::Refused) {
        run.settings.*cell.address =
            "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + cell.path + "?DealerID=D1";
    } else if (fault() == Fault::SilentBeforeHead) {
        server.neverRead(cell.path);
    } else {
        server.answer(cell.path, {FaultyAnswer(fault(), cell.path)});
    }

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(endCode([&] { cell.run(exchange); }), 1) << "the exchange went on";
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, kLongestRun)
        << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // The report names the exchange and the HTTP client that failed it.
    EXPECT_NE(log().find(cell.prefix + HttpClientSource()), std::string::npos) << log();
    if (fault() == Fault::RedirectLoop) {
        EXPECT_NE(shownReport().find(std::to_string(static_cast<std::int32_t>(0x80072F7C))),
                  std::string::npos)
            << "not the redirect failure: " << shownReport();
    }

    // A failed list stores nothing and confirms nothing; a failed confirmation keeps what
    // was stored before it, and was asked once (a redirect asks again by design).
    if (cell.path == "/trv/GetAcks") {
        EXPECT_EQ(filesIn(acks), Names{});
        EXPECT_EQ(requestsTo("/trv/PurgeAcks"), 0u);
    } else if (cell.path == "/trv/GetFiles") {
        EXPECT_EQ(filesIn(downloads), Names{});
        EXPECT_EQ(requestsTo("/trv/MarkFiles"), 0u);
    } else if (cell.path == "/trv/PurgeAcks") {
        EXPECT_EQ(filesIn(acks), Names{"R000001.ACK"});
    } else if (cell.path == "/trv/MarkFiles") {
        EXPECT_EQ(filesIn(downloads), Names{"PRICES.DAT"});
    }
    if (fault() != Fault::Refused && fault() != Fault::RedirectLoop) {
        EXPECT_EQ(requestsTo(cell.path), 1u) << "asked more than once";
    }
    // Only an upload that came through removes the marker; a failed exchange ends the agent
    // before that step.
    EXPECT_TRUE(folder.exists("failure"));
}

INSTANTIATE_TEST_SUITE_P(Matrix, NetworkFault,
                         ::testing::Combine(::testing::ValuesIn(kExchanges),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::get<1>(testInfo.param).name;
                         });

}  // namespace
}  // namespace trv::test
