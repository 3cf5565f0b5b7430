/*
 * Runs the exchange's DownloadFiles against the loopback server and compares what it leaves
 * behind: the returned result, the download folder, the bodies sent to /trv/MarkFiles and the log.
 * A test queues the list as the answer to /trv/GetFiles before it calls the procedure, because the
 * request is made inside that call. The rule under test is that a name is marked only once its
 * file is stored, and as the server wrote it, not as it stands on disk. Parameterised suites
 * repeat these steps for lists with other framing, with byte order marks and for answers that are
 * not well formed.
 */
#include "ExchangeFixture.h"
#include "ListFraming.h"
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

// The three values go into the XML as they are, without escaping. A test can therefore pass a
// character reference such as "&#13;", but a plain "<" or "&" in a value would break the list.
std::string File(const std::string& name, const std::string& encoded,
                 const std::string& description) {
    return "<file><name>" + name + "</name><data>" + encoded + "</data><about>" + description +
           "</about></file>";
}

class FileDownload : public ExchangeTest {
  protected:
    // Gives one entry per marking request, so the two empty-looking results differ: no entries
    // means that no request was made, while a single "" means a request with an empty body.
    Names marked() const {
        Names bodies;
        for (const auto& request : server.requestsTo("/trv/MarkFiles"))
            bodies.push_back(request.body);
        return bodies;
    }
    // Ends each line with CR LF, the last one too, as the log does, so that the result can be
    // compared with the whole log.
    std::string entries(const Names& lines) const {
        std::string all;
        for (const auto& line : lines) all += line + "\r\n";
        return all;
    }
};

TEST_F(FileDownload, DecodesEachRecordMarksTheStoredNamesAndLeavesATrail) {
    // The second record's base64 is broken by an LF: "SGVs" gives "Hel" and "bG8=" gives "lo". The
    // decoder has to pass over the break to store "Hello".
    const std::string list = FileList(File("D:\\DATA\\PRICES.DAT", "UHJpY2Vz", "Price list") +
                                      File("NEWS.TXT", "SGVs\nbG8=", ""));
    server.answer("/trv/GetFiles", {Ok(list)});
    server.answer("/trv/MarkFiles", {Ok("marked")});

    // Both files count as items, but only one description is quoted, because the description of
    // NEWS.TXT is empty.
    EXPECT_EQ(exchange.DownloadFiles().text, "2 items downloaded:\r\n'Price list'\r\n");

    EXPECT_EQ(filesIn(downloads), (Names{"NEWS.TXT", "PRICES.DAT"}));
    EXPECT_EQ(downloads.read("PRICES.DAT"), "Prices");
    EXPECT_EQ(downloads.read("NEWS.TXT"), "Hello");
    // The server knows the file by its full name, so the marking body repeats "D:\DATA\PRICES.DAT"
    // although the file on disk is PRICES.DAT. One request carries both names, in list order and
    // with a CR LF after each.
    EXPECT_EQ(marked(), Names{"D:\\DATA\\PRICES.DAT\r\nNEWS.TXT\r\n"});
    const std::string now = fakes.clock.dateTime;
    // The log is compared as a whole, so an extra entry or a changed order fails too. The size is
    // that of the answer as sent, with its bare LF, while the "Encoded" entry of NEWS.TXT shows
    // that LF as CR LF.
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
    // Two answers are queued for the same path: the first call of DownloadFiles gets the empty one
    // and the second call gets the list.
    server.answer("/trv/GetFiles",
                  {Ok(""), Ok(FileList(File("D:\\DATA\\PRICES.DAT", "UHJpY2Vz", "Price list") +
                                       File("NEWS.TXT", "SGVs\nbG8=", "")))});
    server.answer("/trv/MarkFiles", {Ok("marked")});

    EXPECT_EQ(exchange.DownloadFiles().text, "");
    EXPECT_TRUE(fakes.windows.transferViews.empty());
    EXPECT_TRUE(fakes.windows.events.empty());

    exchange.DownloadFiles();
    // A single close after both steps shows that one window serves the whole list and is not
    // opened anew per file.
    EXPECT_EQ(fakes.windows.kinds(), (Names{"transfer", "transfer", "transfer-closed"}));
    const auto steps = fakes.windows.eventsOf("transfer");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].title, "Receiving files from TRV");
    // The window shows the name without the server's folder part, and its steps count from 1.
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
    // A line of 76 base64 letters holds 76 / 4 * 3 = 57 bytes, which is where the expected file
    // size of 1800 * 57 comes from.
    for (int line = 0; line < 1800; ++line) encoded += std::string(76, 'Q') + "\n";
    server.answer("/trv/GetFiles", {Ok(FileList(File("BIG.BIN", encoded, "Big")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text, "1 items downloaded:\r\n'Big'\r\n");
    EXPECT_EQ(downloads.read("BIG.BIN").size(), 1800u * 57);
    const std::string trail = log();
    // The length in the log counts each line break as CR LF: 76 letters and 2 break characters
    // make 78 a line, so 1800 lines give 140400, although the server sent 77 a line.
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
    // Dropping three characters leaves "</fil" at the end. Both file records are complete and
    // could be decoded; only the end tag of the root is broken, so the failure shows after their
    // data has arrived.
    server.answer("/trv/GetFiles", {Ok(list.substr(0, list.size() - 3))});
    server.answer("/trv/MarkFiles", {Ok("")});
    const ListDownload result = exchange.DownloadFiles();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Failed);
    // A search with rfind from position 0 can match only at the start, so this tests how the text
    // begins without fixing how much of the answer follows.
    EXPECT_EQ(result.text.rfind("DownloadFiles download failure: \r\n\r\n<files>", 0), 0u);
    EXPECT_EQ(filesIn(downloads), Names{});
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(log().find("SQL FileName"), std::string::npos) << "no record of a broken list";
}

// A long list's trail waits outside memory until the list has proved one; it reaches the log
// whole and in order, after the entries that say how the list was taken, and what waited
// leaves nothing in the download folder.
TEST_F(FileDownload, ALongListsTrailComesWholeAndInOrder) {
    // Descriptions of 1000 characters in 300 records make a trail of more than 300 KB, while each
    // file itself holds a single byte.
    const std::string about(1000, 'd');
    std::string records;
    for (int i = 0; i < 300; ++i) records += File("F" + std::to_string(i) + ".BIN", "QQ==", about);
    server.answer("/trv/GetFiles", {Ok(FileList(records))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text.rfind("300 items downloaded:\r\n", 0), 0u);
    EXPECT_EQ(filesIn(downloads).size(), 300u);
    const std::string trail = log();
    std::size_t at = trail.find("\r\nblnRet = True\r\nFile Start: ");
    ASSERT_NE(at, std::string::npos) << trail.substr(0, 300);
    // Moves from the "blnRet" entry to the "File Start" line after it and then past that line's CR
    // LF, so that the position stands on the first record's entries.
    at = trail.find("\r\n", trail.find("File Start: ", at)) + 2;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "F" + std::to_string(i) + ".BIN";
        const std::string entries = "SQL FileName: " + name + "\r\nFileName: " + name +
                                    "\r\nEncoded: QQ==\r\nFile Description: " + about + "\r\n";
        // Each record must begin exactly where the one before it ended. A lost, doubled or
        // misplaced entry therefore fails at the first record it touches, and the assertion stops
        // there because later positions would be wrong as well.
        ASSERT_EQ(trail.compare(at, entries.size(), entries), 0) << "record " << i;
        at += entries.size();
    }
}

TEST_F(FileDownload, QuotesEveryDescriptionLineThatHoldsMoreThanBlanks) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine's SAX reader reads a character reference to CR as a line feed";
    }
    // The break is written as character references because an XML parser turns a literal CR LF
    // into a single LF. The description of B holds only blanks and gets no quoted line, yet B
    // still counts among the 3 items; the blanks around "spaced" are kept.
    server.answer("/trv/GetFiles",
                  {Ok(FileList(File("A", "", "two&#13;&#10;lines") + File("B", "", "   ") +
                               File("C", "", " spaced ")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text,
              "3 items downloaded:\r\n'two'\r\n'lines'\r\n' spaced '\r\n");
}

// Each parameter gives text to put before and after the root element; the list between them stays
// the same, and so must the outcome.
class FramedFiles : public FileDownload, public ::testing::WithParamInterface<ListFraming> {};

TEST_P(FramedFiles, AreReadFromTheRootElement) {
    server.answer(
        "/trv/GetFiles",
        {Ok(GetParam().before + FileList(File("A.DAT", "UHJpY2Vz", "Prices")) + GetParam().after)});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text, "1 items downloaded:\r\n'Prices'\r\n");
    EXPECT_EQ(downloads.read("A.DAT"), "Prices");
    EXPECT_EQ(marked(), Names{"A.DAT\r\n"});
}

INSTANTIATE_TEST_SUITE_P(Framings, FramedFiles, ::testing::ValuesIn(ListFramings()), NameOfFraming);

// An empty body is not parsed as a list: the entries about the parser's result are missing from
// the log, and no marking request follows.
TEST_F(FileDownload, AnEmptyAnswerLogsOnlyItsSize) {
    server.answer("/trv/GetFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text, "");
    EXPECT_EQ(log(), "String Size - 0\r\n");
    EXPECT_TRUE(marked().empty());
}

// Unlike an empty answer, a well-formed list without records does lead to a marking request, whose
// body is empty because no name was stored. The outcome is still Nothing.
TEST_F(FileDownload, AnEmptyListIsMarkedWithAnEmptyBody) {
    server.answer("/trv/GetFiles", {Ok("<files/>")});
    server.answer("/trv/MarkFiles", {Ok("")});
    const ListDownload result = exchange.DownloadFiles();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Nothing);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(marked(), Names{""});
}

TEST_F(FileDownload, AnAnswerThatIsNotXmlIsTheFailureTextWithTheParsersReason) {
    const std::string page = "Service Unavailable";
    server.answer("/trv/GetFiles", {Ok(page)});
    const ListDownload result = exchange.DownloadFiles();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Failed);
    EXPECT_EQ(result.text, "DownloadFiles download failure: \r\n\r\n" + page);
    const std::string trail = log();
    // The size is 19 because "Service Unavailable" has 19 characters.
    EXPECT_NE(trail.find("String Size - 19\r\nObtain strResponseXML: "), std::string::npos);
    EXPECT_NE(trail.find("\r\nError Reason - "), std::string::npos);
    // A successful parse logs this entry with nothing after the dash, so finding it in that form
    // here would mean that the parser's reason was lost.
    EXPECT_EQ(trail.find("\r\nError Reason - \r\n"), std::string::npos) << "a reason is given";
    EXPECT_NE(trail.find("\r\nblnRet = False\r\n"), std::string::npos);
    EXPECT_TRUE(marked().empty());
}

class MarkedFiles : public FileDownload, public ::testing::WithParamInterface<MarkedForm> {};

// A byte order mark is no character of the list: a list that starts with one is read, stored
// and marked like any other.
TEST_P(MarkedFiles, AreStoredAndMarked) {
    // The description holds a two-byte UTF-8 character, so the test also shows that the text comes
    // back as the same UTF-8 bytes in whichever form the answer was sent.
    server.answer(
        "/trv/GetFiles",
        {MarkedOk(GetParam(), FileList(File("NEWS.TXT", "SGVsbG8=", "Neuigkeit \xC3\xBC")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text, "1 items downloaded:\r\n'Neuigkeit \xC3\xBC'\r\n");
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
    ListDownload result;
    // An empty end code means that the procedure returned. A malformed answer has to come back as
    // a Failed result and must not end the agent; if it does, the message box text is printed with
    // the failure.
    EXPECT_EQ(endCode([&] { result = exchange.DownloadFiles(); }), std::nullopt) << shownReport();
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Failed);
    // The answer in the result is cut where a report would cut it: the whole answer is not
    // kept while it arrives.
    EXPECT_EQ(result.text, "DownloadFiles download failure: \r\n\r\n" +
                               LimitedText(GetParam().text, kLongestLogEntry));
    EXPECT_TRUE(filesIn(downloads).empty());
    EXPECT_TRUE(marked().empty());
    EXPECT_NE(log().find("\r\nblnRet = False\r\n"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Answers, NotWellFormedFiles, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

// A record that cannot be stored (it cannot be decoded, its name cannot be a file, a field
// is missing, the file system refuses it) is refused alone and told by name: the others are
// stored and marked, and it stays on the server.
TEST_F(FileDownload, ARecordThatCannotBeStoredIsRefusedAloneAndTheOthersMarked) {
    // Four of the six records must be refused, each for a different reason: data that is not
    // base64, a Windows device name left after the folder part, a missing description element and
    // a name of 300 characters. Good records stand first and last, so a refusal that stopped the
    // loop would lose LAST.DAT.
    server.answer(
        "/trv/GetFiles",
        {Ok(FileList(File("GOOD.DAT", "QQ==", "good") + File("X\\BAD.DAT", "not*base64", "bad") +
                     File("..\\AUX.dat", "QQ==", "device") +
                     "<file><name>SHORT</name><data>QQ==</data></file>" +
                     File(std::string(300, 'N'), "QQ==", "too long") +
                     File("LAST.DAT", "Qg==", "last")))});
    server.answer("/trv/MarkFiles", {Ok("")});

    ListDownload result;
    EXPECT_EQ(endCode([&] { result = exchange.DownloadFiles(); }), std::nullopt) << shownReport();

    // The outcome is Stored even with refusals in the list; those are told apart from the text, in
    // the refused field.
    EXPECT_EQ(result.outcome, ListDownload::Outcome::Stored);
    EXPECT_EQ(result.text, "2 items downloaded:\r\n'good'\r\n'last'\r\n");
    EXPECT_EQ(filesIn(downloads), (Names{"GOOD.DAT", "LAST.DAT"}));
    EXPECT_EQ(marked(), Names{"GOOD.DAT\r\nLAST.DAT\r\n"});
    // A refusal quotes the server's own name with its folder part, not the shortened name that
    // would have been used on disk.
    for (const std::string& name : {std::string("X\\BAD.DAT"), std::string("..\\AUX.dat"),
                                    std::string("SHORT"), std::string(300, 'N')}) {
        EXPECT_NE(result.refused.find("The server's file \"" + name + "\" was not stored"),
                  std::string::npos)
            << name << " in " << result.refused;
    }
    const std::string trail = log();
    EXPECT_NE(trail.find("Source = DownloadFiles-FileDecoder\r\n"), std::string::npos) << trail;
    EXPECT_NE(trail.find("Source = DownloadFiles-Parcelon\r\nNumber=52\r\n"), std::string::npos);
    EXPECT_NE(trail.find("Source = DownloadFiles-Parcelon\r\nNumber=91\r\n"), std::string::npos);

    // Told once a run: the next poll finds them again and says nothing more of them.
    const std::size_t logged = trail.size();
    result = exchange.DownloadFiles();
    EXPECT_EQ(result.refused, "");
    // The search starts at the log's length after the first poll, so the refusals written then
    // cannot match.
    EXPECT_EQ(log().find("was not stored", logged), std::string::npos);
}

TEST_F(FileDownload, StoresNamesUpToTheLongestTheFileSystemTakes) {
    // The names are 238 + 4 = 242 and 251 + 4 = 255 characters long. The first also carries a
    // folder part, which must not count towards the length of the file name.
    const std::string name242 = std::string(238, 'a') + ".DAT";
    const std::string name255 = std::string(251, 'b') + ".DAT";
    // The limit applies to the whole path, so whether the longer name fits depends on how long the
    // temporary folder's path is.
    if (kPathSeparator == '\\' && downloads.file(name255).size() >= 260) {
        GTEST_SKIP() << "Windows paths end at 260 characters";
    }
    server.answer(
        "/trv/GetFiles",
        {Ok(FileList(File("X\\" + name242, "QQ==", "one") + File(name255, "Qg==", "two")))});
    server.answer("/trv/MarkFiles", {Ok("")});

    EXPECT_EQ(exchange.DownloadFiles().text, "2 items downloaded:\r\n'one'\r\n'two'\r\n");

    EXPECT_EQ(filesIn(downloads), (Names{name242, name255}));
    EXPECT_EQ(downloads.read(name255), "B");
    EXPECT_EQ(marked(), Names{"X\\" + name242 + "\r\n" + name255 + "\r\n"});
}

// Two downloads whose names differ only in their folder part are two files, both marked.
TEST_F(FileDownload, NamesThatDifferOnlyInTheirFolderAreStoredApart) {
    server.answer("/trv/GetFiles", {Ok(FileList(File("D:\\STOREA\\PRICES.DAT", "QQ==", "A") +
                                                File("D:\\STOREB\\PRICES.DAT", "Qg==", "B")))});
    server.answer("/trv/MarkFiles", {Ok("")});
    EXPECT_EQ(exchange.DownloadFiles().text, "2 items downloaded:\r\n'A'\r\n'B'\r\n");
    // The first record in the list keeps the plain name and the second gets the number. The
    // numbered name comes first here only because filesIn sorts, and a blank sorts before a dot.
    EXPECT_EQ(filesIn(downloads), (Names{"PRICES (2).DAT", "PRICES.DAT"}));
    EXPECT_EQ(downloads.read("PRICES.DAT"), "A");
    EXPECT_EQ(downloads.read("PRICES (2).DAT"), "B");
    // The number added on disk stays out of the marking body: the server gets back its two full
    // names, which are what tells the records apart.
    EXPECT_EQ(marked(), Names{"D:\\STOREA\\PRICES.DAT\r\nD:\\STOREB\\PRICES.DAT\r\n"});
    EXPECT_NE(
        log().find("The server's file \"D:\\STOREB\\PRICES.DAT\" is stored as \"PRICES (2).DAT\": "
                   "another file of the list has that name\r\n"),
        std::string::npos)
        << log();
}

}  // namespace
}  // namespace trv::test
