#include "ExchangeFixture.h"
#include "ListFraming.h"
#include "MarkedAnswers.h"
#include "NotWellFormedAnswers.h"
#include "base/Text.h"
#include "platform/Paths.h"

#include <filesystem>

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

std::string AckList(const std::string& records) {
    return "<acks>" + records + "</acks>";
}

// The arguments go in as XML source, unescaped, so a case can pass character references: `&#13;`
// reaches the parser as a reference and comes out as a carriage return.
std::string Ack(const std::string& name, const std::string& contents) {
    return "<ack><name>" + name + "</name>\n  <text>" + contents + "</text></ack>\n";
}

class AckDownload : public ExchangeTest {
  protected:
    // The purge requests' bodies.
    Names purged() const {
        // The server keeps its requests for the whole test, so a second download in one test adds
        // its body after that of the first.
        Names bodies;
        for (const auto& request : server.requestsTo("/trv/PurgeAcks")) {
            EXPECT_EQ(request.method, "POST");
            bodies.push_back(request.body);
        }
        return bodies;
    }
};

TEST_F(AckDownload, StoresEachRecordAndThenPurgesTheStoredNames) {
    server.answer("/trv/PurgeAcks", {Ok("purged")});
    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "first\nline\n") +
                              Ack("..\\X.ACK", "caf&amp;uuml; &amp;UUML; &amp;auml; \xC3\xA9")))});
    EXPECT_EQ(exchange.DownloadAcks().text, "2 acknowledgment file(s) downloaded.");

    EXPECT_EQ(filesIn(acks), (Names{"A.ACK", "X.ACK"})) << "no temporary file stays";
    EXPECT_EQ(acks.read("A.ACK"), "first\r\nline\r\n");
    EXPECT_EQ(acks.read("X.ACK"), "caf\xFC \xFC &auml; \xE9");
    EXPECT_EQ(purged(), (Names{"A.ACK\r\n..\\X.ACK\r\n"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/trv/GetAcks");
    EXPECT_EQ(requests[1].path, "/trv/PurgeAcks");
    EXPECT_EQ(log(), "");
}

TEST_F(AckDownload, KeepsLineBreaksOfContentsThatHoldACarriageReturn) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine's SAX reader reads a character reference to CR as a line feed";
    }
    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "a&#13;\nb\nc") + Ack("A.ACK", "x&#13;")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks().text, "2 acknowledgment file(s) downloaded.");
    // The second record of the same name (a correction) is stored beside the first.
    EXPECT_EQ(acks.read("A.ACK"), "a\r\nb\nc");
    EXPECT_EQ(acks.read("A (2).ACK"), "x\r");
    EXPECT_EQ(purged(), Names{"A.ACK\r\nA.ACK\r\n"});

    server.answer("/trv/GetAcks", {Ok(AckList(Ack("B.ACK", "a&#13;\nb\nc")))});
    EXPECT_EQ(exchange.DownloadAcks().outcome, ListDownload::Outcome::Stored);
    EXPECT_EQ(acks.read("B.ACK"), "a\r\nb\nc");
}

TEST_F(AckDownload, NothingWaitingGivesTheEmptyResult) {
    server.answer("/trv/GetAcks", {Ok(""), Ok("<acks>\n</acks>")});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks().text, "");
    EXPECT_TRUE(purged().empty()) << "no purge after an empty answer";
    EXPECT_EQ(exchange.DownloadAcks().text, "");
    EXPECT_EQ(purged(), Names{""}) << "an empty purge after an empty list";
}

TEST_F(AckDownload, AnAnswerThatIsNotXmlIsTheFailureTextWithoutPurge) {
    const std::string page = "<html><body>Not Found<br></body></html>";
    server.answer("/trv/GetAcks", {Reply("HTTP/1.1 404 Not Found", page)});
    const ListDownload result = exchange.DownloadAcks();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Failed);
    EXPECT_EQ(result.text, "Acknowledgement download failure: \r\n\r\n" + page);
    EXPECT_TRUE(purged().empty());
    EXPECT_EQ(log(), statusEntry("DownloadAcks-GetAcks-XMLHttp status error: Not Found"));
}

class FramedAcks : public AckDownload, public ::testing::WithParamInterface<ListFraming> {};

// The list is its root element: a declaration, comments, processing instructions and white
// space around it are no records, and the records inside it are stored and purged.
TEST_P(FramedAcks, AreReadFromTheRootElement) {
    server.answer("/trv/GetAcks",
                  {Ok(GetParam().before + AckList(Ack("A.ACK", "a")) + GetParam().after)});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks().text, "1 acknowledgment file(s) downloaded.");
    EXPECT_EQ(filesIn(acks), Names{"A.ACK"});
    EXPECT_EQ(purged(), Names{"A.ACK\r\n"});
}

INSTANTIATE_TEST_SUITE_P(Framings, FramedAcks, ::testing::ValuesIn(ListFramings()), NameOfFraming);

class MarkedAcks : public AckDownload, public ::testing::WithParamInterface<MarkedForm> {};

// A byte order mark is no character of the list: a list that starts with one is read, stored
// and purged like any other.
TEST_P(MarkedAcks, AreStoredAndPurged) {
    server.answer("/trv/GetAcks", {MarkedOk(GetParam(), AckList(Ack("A.ACK", "caf\xC3\xA9")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks().text, "1 acknowledgment file(s) downloaded.");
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
    ListDownload result;
    EXPECT_EQ(endCode([&] { result = exchange.DownloadAcks(); }), std::nullopt) << shownReport();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Failed);
    // The answer in the result is cut where a report would cut it: the whole answer is not
    // kept while it arrives.
    EXPECT_EQ(result.text, "Acknowledgement download failure: \r\n\r\n" +
                               LimitedText(GetParam().text, kLongestLogEntry));
    EXPECT_TRUE(filesIn(acks).empty());
    EXPECT_TRUE(purged().empty());
    EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, NotWellFormedAcks, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

struct RefusedCase {
    std::string record;
    std::string name;     // the name the refusal gives
    std::int32_t number;  // 0: the system's own
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.record;
}

class RefusedAck : public AckDownload, public ::testing::WithParamInterface<RefusedCase> {};

// An entry that cannot be stored is refused alone and told by name; the others are stored and
// purged, and it stays on the server.
TEST_P(RefusedAck, IsToldByNameAndTheOthersAreStoredAndPurged) {
    server.answer("/trv/GetAcks",
                  {Ok(AckList(Ack("A.ACK", "kept") + GetParam().record + Ack("Z.ACK", "after")))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    ListDownload result;
    EXPECT_EQ(endCode([&] { result = exchange.DownloadAcks(); }), std::nullopt) << shownReport();

    EXPECT_EQ(result.outcome, ListDownload::Outcome::Stored);
    EXPECT_EQ(result.text, "2 acknowledgment file(s) downloaded.");
    EXPECT_EQ(filesIn(acks), (Names{"A.ACK", "Z.ACK"}));
    EXPECT_EQ(purged(), Names{"A.ACK\r\nZ.ACK\r\n"});
    EXPECT_EQ(result.refused.find("The server's file \"" + GetParam().name + "\" was not stored"),
              0u)
        << result.refused;
    const std::string number = GetParam().number ? std::to_string(GetParam().number) + "\r\n" : "";
    EXPECT_NE(log().find("Source = DownloadAcks-Parcelon\r\nNumber=" + number), std::string::npos)
        << log();
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedAck,
    ::testing::Values(RefusedCase{Ack("CON", "x"), "CON", 52},
                      RefusedCase{Ack("sub\\lpt1.txt", "x"), "sub\\lpt1.txt", 52},
                      RefusedCase{Ack("Nul .ack", "x"), "Nul .ack", 52},
                      RefusedCase{Ack("..", "x"), "..", 52},
                      RefusedCase{Ack("sub/", "x"), "sub/", 52}, RefusedCase{Ack("", "x"), "", 52},
                      RefusedCase{Ack("C:evil.ACK", "x"), "C:evil.ACK", 52},
                      RefusedCase{Ack("A&#10;B.ACK", "x"), "A\nB.ACK", 52},
                      RefusedCase{Ack("TAB&#9;.ACK", "x"), "TAB\t.ACK", 52},
                      // The store's own temporary files, which the next store would sweep.
                      RefusedCase{Ack(".trv-a1b2c3d4e5f6.tmp", "x"), ".trv-a1b2c3d4e5f6.tmp", 52},
                      RefusedCase{Ack(".hidden.ACK", "x"), ".hidden.ACK", 52},
                      // Numbered by the system's own reason (path too long, not found).
                      RefusedCase{Ack(std::string(300, 'N'), "x"), std::string(300, 'N'), 0},
                      RefusedCase{"<ack><name>ONE.ACK</name></ack>", "ONE.ACK", 91}));

class UnconfirmedPurge : public AckDownload, public ::testing::WithParamInterface<std::string> {};

// A purge the server does not take fails the download: the file stays stored, and when the
// list comes again it is known as the file already waiting, not stored a second time.
TEST_P(UnconfirmedPurge, FailsTheDownloadAndTheNextListStoresNothingTwice) {
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("A.ACK", "x"))), Ok(AckList(Ack("A.ACK", "x")))});
    server.answer("/trv/PurgeAcks", {Reply("HTTP/1.1 " + GetParam(), ""), Ok("")});

    EXPECT_EQ(endCode([&] { exchange.DownloadAcks(); }), 1);
    EXPECT_NE(shownReport().find("Source = DownloadAcks-Parcelon\r\nNumber=-2147221504\r\n"
                                 "Description = The server answered the purge with " +
                                 GetParam()),
              std::string::npos)
        << shownReport();
    EXPECT_EQ(filesIn(acks), Names{"A.ACK"});

    const ListDownload again = exchange.DownloadAcks();
    EXPECT_EQ(again.outcome, ListDownload::Outcome::Nothing) << "no file is new";
    EXPECT_EQ(filesIn(acks), Names{"A.ACK"});
    EXPECT_EQ(purged(), (Names{"A.ACK\r\n", "A.ACK\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(Statuses, UnconfirmedPurge,
                         ::testing::Values("404 Not Found", "500 Internal Server Error",
                                           "401 Unauthorized", "303 See Other",
                                           "304 Not Modified"));

// An unprocessed file of the same name waiting in the folder, read-only even, stays.
TEST_F(AckDownload, AWaitingFileIsKeptAndTheNewOneStoredBesideItAndLogged) {
    acks.write("order77.ack", "unprocessed");
    std::filesystem::permissions(acks.file("order77.ack"), std::filesystem::perms::owner_read);
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("ORDER77.ACK", "new")))});
    server.answer("/trv/PurgeAcks", {Ok("")});
    EXPECT_EQ(exchange.DownloadAcks().text, "1 acknowledgment file(s) downloaded.");
    EXPECT_EQ(acks.read("order77.ack"), "unprocessed");
    EXPECT_EQ(acks.read("ORDER77 (2).ACK"), "new");
    EXPECT_NE(log().find("The server's file \"ORDER77.ACK\" is stored as \"ORDER77 (2).ACK\": a "
                         "file of that name waits in the folder"),
              std::string::npos)
        << log();

    run.serviceAccount.AckFolderRule = WaitingFileRule::Replace;
    std::filesystem::permissions(acks.file("order77.ack"), std::filesystem::perms::owner_all);
    server.answer("/trv/GetAcks", {Ok(AckList(Ack("ORDER77.ACK", "newer")))});
    EXPECT_EQ(exchange.DownloadAcks().text, "1 acknowledgment file(s) downloaded.");
    EXPECT_EQ(acks.read("order77.ack"), "newer");
}

TEST_F(AckDownload, StoresNamesUpToTheLongestTheFileSystemTakes) {
    const std::string name242 = std::string(238, 'a') + ".ACK";
    const std::string name255 = std::string(251, 'b') + ".ACK";
    if (kPathSeparator == '\\' && acks.file(name255).size() >= 260) {
        GTEST_SKIP() << "Windows paths end at 260 characters";
    }
    server.answer("/trv/GetAcks", {Ok(AckList(Ack(name242, "x") + Ack(name255, "y")))});
    server.answer("/trv/PurgeAcks", {Ok("")});

    EXPECT_EQ(exchange.DownloadAcks().text, "2 acknowledgment file(s) downloaded.");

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
    const std::string result = exchange.DownloadAcks().text;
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
    // The slash is needed because the fixture passes folders with a closing separator; `missing`
    // is never created.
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
    // The source names the HTTP client instead of Parcelon, which shows that the purge failed and
    // not the storing.
    EXPECT_NE(
        shownReport().find("Source = DownloadAcks-" + std::string(HttpClientSource()) + "\r\n"),
        std::string::npos);
    EXPECT_EQ(acks.read("A.ACK"), "x");
}

}  // namespace
}  // namespace trv::test
