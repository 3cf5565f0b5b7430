#include "ExchangeFixture.h"
#include "MarkedAnswers.h"
#include "NotWellFormedAnswers.h"
#include "base/Text.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

std::string AckList(const std::string& records) {
    return "<acks>" + records + "</acks>";
}

std::string Ack(const std::string& name, const std::string& contents) {
    return "<ack><name>" + name + "</name>\n  <text>" + contents + "</text></ack>\n";
}

class AckDownload : public ExchangeTest {
  protected:
    // The purge requests' bodies.
    Names purged() const {
        Names bodies;
        for (const auto& request : server.requestsTo("/trv/PurgeAcks")) {
            EXPECT_EQ(request.method, "POST");
            bodies.push_back(request.body);
        }
        return bodies;
    }
};

TEST_F(AckDownload, StoresEachRecordAndThenPurgesTheStoredNames) {
    server.answer("/trv/GetAcks",
                  {Ok("<?xml version=\"1.0\"?>" +
                      AckList(Ack("A.ACK", "first\nline\n") +
                              Ack("..\\X.ACK", "caf&amp;uuml; &amp;UUML; &amp;auml; \xC3\xA9")))});
    server.answer("/trv/PurgeAcks", {Ok("purged")});
    // The declaration is the first node: no record is found behind it.
    EXPECT_EQ(exchange.DownloadAcks(), "");
    EXPECT_EQ(purged(), Names{""});

    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "first\nline\n") +
                              Ack("..\\X.ACK", "caf&amp;uuml; &amp;UUML; &amp;auml; \xC3\xA9")))});
    EXPECT_EQ(exchange.DownloadAcks(), "2 acknowledgment file(s) downloaded.");

    EXPECT_EQ(filesIn(acks), (Names{"A.ACK", "X.ACK"})) << "no temporary file stays";
    EXPECT_EQ(acks.read("A.ACK"), "first\r\nline\r\n");
    EXPECT_EQ(acks.read("X.ACK"), "caf\xFC \xFC &auml; \xE9");
    EXPECT_EQ(purged(), (Names{"", "A.ACK\r\n..\\X.ACK\r\n"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].path, "/trv/GetAcks");
    EXPECT_EQ(requests[3].path, "/trv/PurgeAcks");
    EXPECT_EQ(log(), "");
}

TEST_F(AckDownload, KeepsLineBreaksOfContentsThatHoldACarriageReturn) {
    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "a&#13;\nb\nc") + Ack("A.ACK", "x&#13;")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks(), "2 acknowledgment file(s) downloaded.");
    // The second record of the same name replaces the first; both are listed.
    EXPECT_EQ(acks.read("A.ACK"), "x\r");
    EXPECT_EQ(purged(), Names{"A.ACK\r\nA.ACK\r\n"});

    server.answer("/trv/GetAcks", {Ok(AckList(Ack("B.ACK", "a&#13;\nb\nc")))});
    exchange.DownloadAcks();
    EXPECT_EQ(acks.read("B.ACK"), "a\r\nb\nc");
}

TEST_F(AckDownload, NothingWaitingGivesTheEmptyResult) {
    server.answer("/trv/GetAcks", {Ok(""), Ok("<acks>\n</acks>")});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks(), "");
    EXPECT_TRUE(purged().empty()) << "no purge after an empty answer";
    EXPECT_EQ(exchange.DownloadAcks(), "");
    EXPECT_EQ(purged(), Names{""}) << "an empty purge after an empty list";
}

TEST_F(AckDownload, AnAnswerThatIsNotXmlIsTheFailureTextWithoutPurge) {
    const std::string page = "<html><body>Not Found<br></body></html>";
    server.answer("/trv/GetAcks", {Reply("HTTP/1.1 404 Not Found", page)});
    EXPECT_EQ(exchange.DownloadAcks(), "Acknowledgement download failure: \r\n\r\n" + page);
    EXPECT_TRUE(purged().empty());
    EXPECT_EQ(log(), statusEntry("DownloadAcks-GetAcks-XMLHttp status error: Not Found"));
}

class MarkedAcks : public AckDownload, public ::testing::WithParamInterface<MarkedForm> {};

// A byte order mark is no character of the list: a list that starts with one is read, stored
// and purged like any other.
TEST_P(MarkedAcks, AreStoredAndPurged) {
    server.answer("/trv/GetAcks", {MarkedOk(GetParam(), AckList(Ack("A.ACK", "caf\xC3\xA9")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks(), "1 acknowledgment file(s) downloaded.");
    EXPECT_EQ(filesIn(acks), Names{"A.ACK"});
    EXPECT_EQ(acks.read("A.ACK"), "caf\xE9");
    EXPECT_EQ(purged(), Names{"A.ACK\r\n"});
}

INSTANTIATE_TEST_SUITE_P(Forms, MarkedAcks, ::testing::ValuesIn(MarkedForms()), NameOfForm);

class NotWellFormedAcks : public AckDownload,
                          public ::testing::WithParamInterface<NotWellFormedAnswer> {};

TEST_P(NotWellFormedAcks, AreTheFailureResultAndNothingIsStoredOrPurged) {
    server.answer("/trv/GetAcks", {Ok(GetParam().text)});
    server.answer("/trv/PurgeAcks", {Ok("")});
    std::string result;
    EXPECT_EQ(endCode([&] { result = exchange.DownloadAcks(); }), std::nullopt) << shownReport();
    // The answer in the result is cut where a report would cut it: the whole answer is not
    // kept while it arrives.
    EXPECT_EQ(result, "Acknowledgement download failure: \r\n\r\n" +
                          LimitedText(GetParam().text, kLongestLogEntry));
    EXPECT_TRUE(filesIn(acks).empty());
    EXPECT_TRUE(purged().empty());
    EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, NotWellFormedAcks, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

struct RefusedCase {
    std::string record;
    std::int32_t number;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.record;
}

class RefusedAck : public AckDownload, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAck, EndsTheDownloadWithoutPurgeAndKeepsTheFilesBefore) {
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("A.ACK", "kept") + GetParam().record))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);

    EXPECT_NE(shownReport().find("Source = DownloadAcks-Parcelon\r\nNumber=" +
                                 std::to_string(GetParam().number) + "\r\n"),
              std::string::npos)
        << shownReport();
    EXPECT_EQ(filesIn(acks), Names{"A.ACK"});
    EXPECT_TRUE(purged().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedAck,
    ::testing::Values(RefusedCase{Ack("CON", "x"), 52}, RefusedCase{Ack("sub\\lpt1.txt", "x"), 52},
                      RefusedCase{Ack("Nul .ack", "x"), 52}, RefusedCase{Ack("..", "x"), 52},
                      RefusedCase{Ack("sub/", "x"), 52}, RefusedCase{Ack("", "x"), 52},
                      RefusedCase{Ack("C:X.ACK", "x"), 52},
                      RefusedCase{Ack("A&#10;B.ACK", "x"), 52},
                      RefusedCase{"<ack><name>ONE.ACK</name></ack>", 91}));

// A record whose file the file system refuses ends the download; the records before it
// stay stored under their names and the server is told of none of them.
TEST_F(AckDownload, AFileTheFileSystemRefusesKeepsTheEarlierFilesInPlace) {
    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "kept") + Ack("B.ACK", "kept too") +
                              Ack(std::string(300, 'N'), "refused") + Ack("C.ACK", "after")))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);

    EXPECT_NE(shownReport().find("Source = DownloadAcks-Parcelon\r\n"), std::string::npos)
        << shownReport();
    EXPECT_EQ(filesIn(acks), (Names{"A.ACK", "B.ACK"}));
    EXPECT_EQ(acks.read("B.ACK"), "kept too");
    EXPECT_TRUE(purged().empty());
}

TEST_F(AckDownload, StoresNamesUpToTheLongestTheFileSystemTakes) {
    const std::string name242 = std::string(238, 'a') + ".ACK";
    const std::string name255 = std::string(251, 'b') + ".ACK";
    if (kPathSeparator == '\\' && acks.file(name255).size() >= 260) {
        GTEST_SKIP() << "Windows paths end at 260 characters";
    }
    server.answer("/trv/GetAcks", {Ok(AckList(Ack(name242, "x") + Ack(name255, "y")))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    EXPECT_EQ(exchange.DownloadAcks(), "2 acknowledgment file(s) downloaded.");

    EXPECT_EQ(filesIn(acks), (Names{name242, name255}));
    EXPECT_EQ(purged(), Names{name242 + "\r\n" + name255 + "\r\n"});
}

// Without /a the acknowledgements go to the current folder, never to the root.
TEST_F(AckDownload, AnEmptyAckFolderIsTheCurrentFolder) {
    run.request.AckFolder = "";
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("HERE.ACK", "x")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(acks.path());
    const std::string result = exchange.DownloadAcks();
    std::filesystem::current_path(before);

    EXPECT_EQ(result, "1 acknowledgment file(s) downloaded.");
    EXPECT_EQ(acks.read("HERE.ACK"), "x");
}

// An answer over MaxAnswerMB is a failure of the download: nothing stored, nothing purged.
TEST_F(AckDownload, AnAnswerLargerThanTheLimitStoresAndPurgesNothing) {
    run.serviceAccount.MaxAnswerMB = 1;
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("A.ACK", std::string(1 << 20, 'x'))))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);

    EXPECT_NE(shownReport().find("Description = answer larger than 1 MB\r\n"), std::string::npos)
        << shownReport();
    EXPECT_TRUE(filesIn(acks).empty());
    EXPECT_TRUE(purged().empty());
}

TEST_F(AckDownload, AFolderThatDoesNotExistEndsTheDownload) {
    run.request.AckFolder = acks.file("missing") + "/";
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("A.ACK", "x")))});
    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);
    // "File not found" where the system names no missing folder of its own, else "Path not found".
    const std::string report = shownReport();
    EXPECT_TRUE(report.find("Source = DownloadAcks-Parcelon\r\nNumber=53\r\n") !=
                    std::string::npos ||
                report.find("Source = DownloadAcks-Parcelon\r\nNumber=76\r\n") != std::string::npos)
        << report;
    EXPECT_TRUE(purged().empty());
}

TEST_F(AckDownload, AFailedPurgeIsReportedAndTheStoredFilesStay) {
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("A.ACK", "x")))});
    server.answer("/trv/PurgeAcks", {Drop()});
    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);
    EXPECT_NE(
        shownReport().find("Source = DownloadAcks-" + std::string(HttpClientSource()) + "\r\n"),
        std::string::npos);
    EXPECT_EQ(acks.read("A.ACK"), "x");
}

}  // namespace
}  // namespace trv::test
