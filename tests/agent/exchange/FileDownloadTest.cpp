#include "ExchangeFixture.h"
#include "MarkedAnswers.h"
#include "NotWellFormedAnswers.h"
#include "base/Text.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

std::string FileList(const std::string& records) {
    return "<files>" + records + "</files>";
}

std::string File(const std::string& name, const std::string& encoded,
                 const std::string& description) {
    return "<file><name>" + name + "</name><data>" + encoded + "</data><about>" + description +
           "</about></file>";
}

class FileDownload : public ExchangeTest {
  protected:
    Names marked() const {
        Names bodies;
        for (const auto& request : server.requestsTo("/trv/MarkFiles"))
            bodies.push_back(request.body);
        return bodies;
    }
    std::string entries(const Names& lines) const {
        std::string all;
        for (const auto& line : lines) all += line + "\r\n";
        return all;
    }
};

TEST_F(FileDownload, DecodesEachRecordMarksTheStoredNamesAndLeavesATrail) {
    const std::string list = FileList(File("D:\\DATA\\PRICES.DAT", "UHJpY2Vz", "Price list") +
                                      File("NEWS.TXT", "SGVs\nbG8=", ""));
    server.answer("/trv/GetFiles", {Ok(list)});
    server.answer("/trv/MarkFiles", {Ok("marked")});

    EXPECT_EQ(exchange.DownloadFiles(), "2 items downloaded:\r\n'Price list'\r\n");

    EXPECT_EQ(filesIn(downloads), (Names{"NEWS.TXT", "PRICES.DAT"}));
    EXPECT_EQ(downloads.read("PRICES.DAT"), "Prices");
    EXPECT_EQ(downloads.read("NEWS.TXT"), "Hello");
    EXPECT_EQ(marked(), Names{"D:\\DATA\\PRICES.DAT\r\nNEWS.TXT\r\n"});
    const std::string now = fakes.clock.dateTime;
    EXPECT_EQ(
        log(),
        entries({"String Size - " + std::to_string(list.size()), "Obtain strResponseXML: " + now,
                 "Error Reason - ", "blnRet = True", "File Start: " + now,
                 "SQL FileName: D:\\DATA\\PRICES.DAT", "FileName: PRICES.DAT", "Encoded: UHJpY2Vz",
                 "File Description: Price list", "SQL FileName: NEWS.TXT", "FileName: NEWS.TXT",
                 "Encoded: SGVs\r\nbG8=", "File Description: "}));
}

// The transfer window names each file as it is stored and closes when the procedure ends; a
// poll that finds nothing opens no window at all.
TEST_F(FileDownload, ShowsEachFileStoredInTheTransferWindowAndNothingForAnEmptyPoll) {
    server.answer("/trv/GetFiles",
                  {Ok(""), Ok(FileList(File("D:\\DATA\\PRICES.DAT", "UHJpY2Vz", "Price list") +
                                       File("NEWS.TXT", "SGVs\nbG8=", "")))});
    server.answer("/trv/MarkFiles", {Ok("marked")});

    EXPECT_EQ(exchange.DownloadFiles(), "");
    EXPECT_TRUE(fakes.windows.transferViews.empty());
    EXPECT_TRUE(fakes.windows.events.empty());

    exchange.DownloadFiles();
    EXPECT_EQ(fakes.windows.kinds(), (Names{"transfer", "transfer", "transfer-closed"}));
    const auto steps = fakes.windows.eventsOf("transfer");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].title, "Receiving files from TRV");
    EXPECT_EQ(steps[0].text, "PRICES.DAT");
    EXPECT_EQ(steps[0].step, 1);
    EXPECT_EQ(steps[1].text, "NEWS.TXT");
    EXPECT_EQ(steps[1].step, 2);
    EXPECT_FALSE(fakes.windows.transferOpen);
}

// A file's encoded text leaves its start and its length in the log, not the text: a list of
// a thousand files of 100 KB would otherwise push the log's history out.
TEST_F(FileDownload, TheTrailKeepsTheStartAndLengthOfALargeFile) {
    std::string encoded;
    for (int line = 0; line < 1800; ++line) encoded += std::string(76, 'Q') + "\n";
    server.answer("/trv/GetFiles", {Ok(FileList(File("BIG.BIN", encoded, "Big")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles(), "1 items downloaded:\r\n'Big'\r\n");
    EXPECT_EQ(downloads.read("BIG.BIN").size(), 1800u * 57);
    const std::string trail = log();
    EXPECT_NE(trail.find("\r\nEncoded: " + std::string(64, 'Q') + "... (" +
                         std::to_string(1800 * 78) + " characters)\r\nFile Description: Big\r\n"),
              std::string::npos)
        << trail.substr(0, 1000);
    EXPECT_LT(trail.size(), 1000u);
}

// The files are written while the list arrives; a list that breaks off after them is no list,
// and they go with it: no file, no temporary, nothing marked.
TEST_F(FileDownload, AListCutShortLeavesNoFileAndNoTemporary) {
    std::string encoded;
    for (int line = 0; line < 20000; ++line) encoded += std::string(76, 'Q') + "\n";
    const std::string list = FileList(File("BIG.BIN", encoded, "Big") + File("B.BIN", "Qg==", "b"));
    server.answer("/trv/GetFiles", {Ok(list.substr(0, list.size() - 3))});
    server.answer("/trv/MarkFiles", {Ok("")});
    const std::string result = exchange.DownloadFiles();
    EXPECT_EQ(result.rfind("DownloadFiles download failure: \r\n\r\n<files>", 0), 0u);
    EXPECT_EQ(filesIn(downloads), Names{});
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(log().find("SQL FileName"), std::string::npos) << "no record of a broken list";
}

// A long list's trail waits outside memory until the list has proved one; it reaches the log
// whole and in order, and what waited leaves nothing in the download folder.
TEST_F(FileDownload, ALongListsTrailComesWholeAndInOrder) {
    const std::string about(1000, 'd');
    std::string records;
    for (int i = 0; i < 300; ++i) records += File("F" + std::to_string(i) + ".BIN", "QQ==", about);
    server.answer("/trv/GetFiles", {Ok(FileList(records))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().rfind("300 items downloaded:\r\n", 0), 0u);
    EXPECT_EQ(filesIn(downloads).size(), 300u);
    const std::string trail = log();
    std::size_t at = trail.find("File Start: ");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "F" + std::to_string(i) + ".BIN";
        const std::string entries = "SQL FileName: " + name + "\r\nFileName: " + name +
                                    "\r\nEncoded: QQ==\r\nFile Description: " + about + "\r\n";
        ASSERT_EQ(trail.compare(trail.find("\r\n", at) + 2, entries.size(), entries), 0)
            << "record " << i;
        at = trail.find("\r\n", at) + 2 + entries.size() - 2;
    }
}

TEST_F(FileDownload, QuotesEveryDescriptionLineThatHoldsMoreThanBlanks) {
    server.answer("/trv/GetFiles",
                  {Ok(FileList(File("A", "", "two&#13;&#10;lines") + File("B", "", "   ") +
                               File("C", "", " spaced ")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles(),
              "3 items downloaded:\r\n'two'\r\n'lines'\r\n' spaced '\r\n");
}

TEST_F(FileDownload, AnEmptyAnswerLogsOnlyItsSize) {
    server.answer("/trv/GetFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles(), "");
    EXPECT_EQ(log(), "String Size - 0\r\n");
    EXPECT_TRUE(marked().empty());
}

TEST_F(FileDownload, AnEmptyListIsMarkedWithAnEmptyBody) {
    server.answer("/trv/GetFiles", {Ok("<files/>")});
    server.answer("/trv/MarkFiles", {Reply("HTTP/1.1 500 Busy", "")});
    EXPECT_EQ(exchange.DownloadFiles(), "");
    EXPECT_EQ(marked(), Names{""});
    EXPECT_NE(log().find(statusEntry("DownloadFiles-MarkDownloads-XMLHttp status error: Busy")),
              std::string::npos);
}

TEST_F(FileDownload, AnAnswerThatIsNotXmlIsTheFailureTextWithTheParsersReason) {
    const std::string page = "Service Unavailable";
    server.answer("/trv/GetFiles", {Reply("HTTP/1.1 503 Service Unavailable", page)});
    EXPECT_EQ(exchange.DownloadFiles(), "DownloadFiles download failure: \r\n\r\n" + page);
    const std::string trail = log();
    EXPECT_NE(trail.find("String Size - 19\r\nObtain strResponseXML: "), std::string::npos);
    EXPECT_NE(trail.find("\r\nError Reason - "), std::string::npos);
    EXPECT_EQ(trail.find("\r\nError Reason - \r\n"), std::string::npos) << "a reason is given";
    EXPECT_NE(trail.find("\r\nblnRet = False\r\n"), std::string::npos);
    EXPECT_TRUE(marked().empty());
}

class MarkedFiles : public FileDownload, public ::testing::WithParamInterface<MarkedForm> {};

// A byte order mark is no character of the list: a list that starts with one is read, stored
// and marked like any other.
TEST_P(MarkedFiles, AreStoredAndMarked) {
    server.answer(
        "/trv/GetFiles",
        {MarkedOk(GetParam(), FileList(File("NEWS.TXT", "SGVsbG8=", "Neuigkeit \xC3\xBC")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles(), "1 items downloaded:\r\n'Neuigkeit \xC3\xBC'\r\n");
    EXPECT_EQ(filesIn(downloads), Names{"NEWS.TXT"});
    EXPECT_EQ(downloads.read("NEWS.TXT"), "Hello");
    EXPECT_EQ(marked(), Names{"NEWS.TXT\r\n"});
}

INSTANTIATE_TEST_SUITE_P(Forms, MarkedFiles, ::testing::ValuesIn(MarkedForms()), NameOfForm);

class NotWellFormedFiles : public FileDownload,
                           public ::testing::WithParamInterface<NotWellFormedAnswer> {};

TEST_P(NotWellFormedFiles, AreTheFailureResultAndNothingIsStoredOrMarked) {
    server.answer("/trv/GetFiles", {Ok(GetParam().text)});
    server.answer("/trv/MarkFiles", {Ok("")});
    std::string result;
    EXPECT_EQ(endCode([&] { result = exchange.DownloadFiles(); }), std::nullopt) << shownReport();
    // The answer in the result is cut where a report would cut it: the whole answer is not
    // kept while it arrives.
    EXPECT_EQ(result, "DownloadFiles download failure: \r\n\r\n" +
                          LimitedText(GetParam().text, kLongestLogEntry));
    EXPECT_TRUE(filesIn(downloads).empty());
    EXPECT_TRUE(marked().empty());
    EXPECT_NE(log().find("\r\nblnRet = False\r\n"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Answers, NotWellFormedFiles, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

TEST_F(FileDownload, ADecoderFailureEndsTheDownloadWithoutMarking) {
    server.answer(
        "/trv/GetFiles",
        {Ok(FileList(File("GOOD.DAT", "QQ==", "good") + File("X\\BAD.DAT", "not*base64", "bad")))});
    EXPECT_EQ(endCode([&] { exchange.DownloadFiles(); }), 1);
    const std::string report = shownReport();
    EXPECT_NE(report.find("Source = DownloadFiles-FileDecoder\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" - X\\BAD.DAT\r\n"), std::string::npos) << report;
    EXPECT_EQ(filesIn(downloads), Names{"GOOD.DAT"});
    EXPECT_TRUE(marked().empty());
}

TEST_F(FileDownload, ARefusedNameOrAShortRecordEndsTheDownload) {
    for (const std::string& record :
         {File("..\\AUX.dat", "QQ==", "x"),
          std::string("<file><name>A</name><data>QQ==</data></file>")}) {
        server.answer("/trv/GetFiles", {Ok(FileList(record))});
        EXPECT_EQ(endCode([&] { exchange.DownloadFiles(); }), 1);
    }
    auto boxes = fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("Source = DownloadFiles-Parcelon\r\nNumber=52\r\n"),
              std::string::npos);
    EXPECT_NE(boxes[1].text.find("Source = DownloadFiles-Parcelon\r\nNumber=91\r\n"),
              std::string::npos);
    EXPECT_TRUE(filesIn(downloads).empty());
    EXPECT_TRUE(marked().empty());
}

TEST_F(FileDownload, StoresNamesUpToTheLongestTheFileSystemTakes) {
    const std::string name242 = std::string(238, 'a') + ".DAT";
    const std::string name255 = std::string(251, 'b') + ".DAT";
    if (kPathSeparator == '\\' && downloads.file(name255).size() >= 260) {
        GTEST_SKIP() << "Windows paths end at 260 characters";
    }
    server.answer(
        "/trv/GetFiles",
        {Ok(FileList(File("X\\" + name242, "QQ==", "one") + File(name255, "Qg==", "two")))});
    server.answer("/trv/MarkFiles", {Ok("")});

    EXPECT_EQ(exchange.DownloadFiles(), "2 items downloaded:\r\n'one'\r\n'two'\r\n");

    EXPECT_EQ(filesIn(downloads), (Names{name242, name255}));
    EXPECT_EQ(downloads.read(name255), "B");
    EXPECT_EQ(marked(), Names{"X\\" + name242 + "\r\n" + name255 + "\r\n"});
}

// A file the file system refuses ends the download; the files before it stay.
TEST_F(FileDownload, AFileTheFileSystemRefusesKeepsTheEarlierFilesInPlace) {
    server.answer("/trv/GetFiles", {Ok(FileList(File("GOOD.DAT", "QQ==", "good") +
                                                File(std::string(300, 'N'), "QQ==", "refused")))});
    EXPECT_EQ(endCode([&] { exchange.DownloadFiles(); }), 1);
    EXPECT_EQ(filesIn(downloads), Names{"GOOD.DAT"});
    EXPECT_TRUE(marked().empty());
}

}  // namespace
}  // namespace trv::test
