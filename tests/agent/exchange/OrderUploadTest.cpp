/*
 * Uploads order files through the exchange to a test server and checks the request that arrives,
 * the answer handed back, the transfer window and the log. Tests usually write files into a
 * temporary folder, queue the server's answer, call UploadOrders and then look at the recorded
 * requests, so the answer has to be queued before the call. Separate tests drive the streaming
 * document source without a server and read the order list that names the files.
 */
#include "ExchangeFixture.h"

#include <fstream>
#include <map>

#include "exchange/IdempotencyKey.h"
#include "exchange/OrderDocument.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

// Keeps the order files in a temporary folder of their own, so a test can also list a path that
// was never written there.
class OrderUpload : public ExchangeTest {
  protected:
    TempFolder orders;
};

// Covers the conversions between disk and request in one upload: ANSI bytes become UTF-8, the last
// line break is dropped, NULs are removed, names are escaped and CDATA terminators are split.
TEST_F(OrderUpload, SendsTheOrderDocumentByteForByte) {
    orders.write("A1.TXT", "line 1\r\nline \xFC\r\n");  // ANSI; its last line break is dropped
    // A backslash ends the folder part (on Windows a folder of its own).
    std::filesystem::create_directory(orders.file("sub"));
    // Where a backslash is an ordinary character, this makes one file literally named
    // "sub\B2.TXT"; the document must name it B2.TXT either way. Its empty text must still give a
    // contents element.
    orders.write("sub\\B2.TXT", "");
    // Opening the stream tries whether the system takes such a name; the real content is written
    // below.
    if (!std::ofstream(orders.file("R&D <1> \"x\".TXT")))
        GTEST_SKIP() << "the system allows no '<', '>' or '\"' in a file name";
    // The explicit length 13 is needed because a plain literal would end at the first NUL. The
    // second NUL stands between "]]" and ">", so removing it creates a terminator: NULs must go
    // before terminators are split.
    orders.write("R&D <1> \"x\".TXT", std::string("a\0b]]>c]]\0>d\n", 13));
    server.answer("/trv/Upload", {Ok("3 order file(s) received.")});

    UploadAnswer answer = exchange.UploadOrders(
        {orders.file("A1.TXT"), orders.file("sub\\B2.TXT"), orders.file("R&D <1> \"x\".TXT")});

    EXPECT_EQ(answer.text, "3 order file(s) received.");
    EXPECT_TRUE(answer.statusSuccessful);
    auto requests = server.requestsTo("/trv/Upload");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/trv/Upload?DealerID=D1");
    // A "]]>" in the text comes out as "]]]]><![CDATA[>": the section closes after the two
    // brackets and a new one opens for the ">". The third file has two of these, the second one
    // formed only by the removal of a NUL.
    EXPECT_EQ(
        requests[0].body,
        "<orderfiles>"
        "<file><name>A1.TXT</name><contents><![CDATA[line 1\r\nline \xC3\xBC]]></contents></file>"
        "<file><name>B2.TXT</name><contents><![CDATA[]]></contents></file>"
        "<file><name>R&amp;D &lt;1&gt; &quot;x&quot;.TXT</name><contents><![CDATA["
        "ab]]]]><![CDATA[>c]]]]><![CDATA[>d]]></contents></file>"
        "</orderfiles>");

    // Well-formed: a parser reads back every name and text as they were.
    auto document = xml->create();
    ASSERT_TRUE(document->loadXML(requests[0].body)) << document->parseErrorReason();
    auto files = document->childNodes()[0]->childNodes();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2]->childNodes()[0]->text(), "R&D <1> \"x\".TXT");
    EXPECT_EQ(files[2]->childNodes()[1]->text(), "ab]]>c]]>d");
    EXPECT_EQ(log(), "");
}

// The upload shows each order file in the transfer window, in order, with the bytes sent of
// the document's length, and closes the window before the answer is judged.
TEST_F(OrderUpload, ShowsEachFileAndTheBytesSentInTheTransferWindow) {
    for (const char* name : {"A1.TXT", "B2.TXT", "C3.TXT"})
        orders.write(name, std::string(200'000, 'o'));
    server.answer("/trv/Upload", {Ok("3 order file(s) received.")});

    exchange.UploadOrders({orders.file("A1.TXT"), orders.file("B2.TXT"), orders.file("C3.TXT")});

    // One window event per file and a single close at the end; progress in bytes is recorded
    // apart, in transferViews.
    EXPECT_EQ(fakes.windows.kinds(),
              (Names{"transfer", "transfer", "transfer", "transfer-closed"}));
    Names shown;
    for (const WindowEvent& step : fakes.windows.eventsOf("transfer")) {
        EXPECT_EQ(step.title, "Sending orders to TRV");
        EXPECT_EQ(step.value, 3);
        shown.push_back(std::to_string(step.step) + " " + step.text);
    }
    EXPECT_EQ(shown, (Names{"1 A1.TXT", "2 B2.TXT", "3 C3.TXT"}));
    // The total is that of the request body, so it counts markup and escapes as well as the
    // 600,000 bytes of order text.
    const std::uint64_t length = server.requestsTo("/trv/Upload").at(0).body.size();
    const TransferView& last = fakes.windows.transferViews.back();
    EXPECT_EQ(last.bytes, length);
    EXPECT_EQ(last.bytesTotal, length);
    EXPECT_FALSE(fakes.windows.transferOpen);
}

TEST_F(OrderUpload, AnEmptyListSendsTheBareDocument) {
    server.answer("/trv/Upload", {Ok("0 order file(s) received.")});
    EXPECT_EQ(exchange.UploadOrders({}).text, "0 order file(s) received.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "<orderfiles></orderfiles>");
}

// Repeating an upload of the same document must repeat the key, so the first two requests carry
// equal headers and the third, with a file in it, another. The double quotes are part of the
// header value.
TEST_F(OrderUpload, CarriesAKeyThatOnlyADifferentDealerOrDocumentChanges) {
    orders.write("A1.TXT", "ORDER A1\r\nLINE 1 PART-4711 QTY 2\r\n");
    server.answer("/trv/Upload", {Ok("received")});
    exchange.UploadOrders({});
    exchange.UploadOrders({});
    exchange.UploadOrders({orders.file("A1.TXT")});

    // Worked out apart from the program: printf 'D1\0<the document>' | sha256sum
    const std::string bareDocument =
        "\"828f55d33c9b699f6ca0a4f3bf3942401b96b59f81a7baabf358e0ccd09f3814\"";
    auto requests = server.requestsTo("/trv/Upload");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Idempotency-Key"), bareDocument);
    EXPECT_EQ(requests[1].header("Idempotency-Key"), bareDocument);
    EXPECT_EQ(requests[2].header("Idempotency-Key"),
              "\"ff119ecd548afa61f51e09f1d52233d280c5839d098139a0ea1fd99830512235\"")
        << requests[2].body;
}

// Tens of megabytes of orders go out a file at a time; what the server receives is, byte for
// byte, the document built whole in memory, under the key of exactly those bytes.
TEST_F(OrderUpload, StreamsALargeDocumentExactlyAsBuiltInMemory) {
    std::vector<std::string> paths;
    std::vector<OrderFile> inMemory;
    for (int index = 0; index < 300; ++index) {
        const std::string name = "F" + std::to_string(index) + ".TXT";
        std::string text(100'000 + index, 'x');
        // Scatters terminators, NULs, ANSI bytes and markup through the text. The start moves by
        // one byte with each file, so the patterns fall at differing offsets. Twelve bytes replace
        // twelve, except close to the end, where fewer remain and the text grows slightly.
        for (std::size_t at = index; at < text.size(); at += 97) {
            text.replace(at, 12, std::string("]]>\0\xFC\r\nR&D<\"\n", 12));
        }
        orders.write(name, text);
        paths.push_back(orders.file(name));
        // The expected text comes from the agent's own file reader, so this test compares
        // streaming with building in memory and leaves the text conversion to the byte-for-byte
        // test above.
        inMemory.push_back({name, run.files.ReadTextFile(paths.back(), "\r\n")});
    }
    const std::string expected = BuildOrderDocument(std::move(inMemory));
    // 300 texts of at least 100,000 bytes each, plus markup, pass this mark; it guards against the
    // test quietly shrinking to a small document.
    ASSERT_GT(expected.size(), 30'000'000u);
    IdempotencyKey key(*digests, "D1");
    key.addDocumentBytes(expected);
    server.answer("/trv/Upload", {Ok("300 order file(s) received.")});
    // Not a test of the stall limit: 30 MB on a busy machine may pause for longer than the
    // fixture's second.
    run.serviceAccount.StallTimeoutSeconds = 60;

    EXPECT_EQ(exchange.UploadOrders(paths).text, "300 order file(s) received.");

    auto requests = server.requestsTo("/trv/Upload");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(expected.size()));
    // Compared inside EXPECT_TRUE so that a mismatch prints the received length instead of two 30
    // MB strings.
    EXPECT_TRUE(requests[0].body == expected) << requests[0].body.size() << " bytes received";
    EXPECT_EQ(requests[0].header("Idempotency-Key"), key.headerValue());
}

// Every pass over the files gives the same bytes, however the client asks for them; a file
// that changed length after the first pass fails the pass instead of sending a body of
// another length than the one announced.
TEST(OrderDocumentSource, GivesTheSameBytesOnEveryPassAndRefusesAChangedFile) {
    std::map<std::string, std::string> texts{{"a", "first ]]> order"}, {"b", ""}, {"c", "x\0y"}};
    std::string observed;
    // The constructor already makes a full pass: the observer has seen the whole document, and the
    // size is known, before the first read.
    OrderDocumentSource source(
        {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}},
        [&](const std::string& path) { return texts.at(path); },
        [&](std::string_view bytes) { observed += bytes; }, "Parcelon");
    std::vector<OrderFile> files{{"A.TXT", texts["a"]}, {"B.TXT", ""}, {"C.TXT", texts["c"]}};
    const std::string document = BuildOrderDocument(std::move(files));
    EXPECT_EQ(observed, document);
    EXPECT_EQ(source.size(), document.size());

    // Starts a new pass and reads until a length of 0 marks the end; without the restart, a second
    // call would find the source used up.
    auto readAll = [&](std::size_t piece) {
        source.restart();
        std::string bytes;
        std::vector<char> buffer(piece);
        while (std::size_t length = source.read(buffer.data(), buffer.size())) {
            bytes.append(buffer.data(), length);
        }
        return bytes;
    };
    // One byte at a time, pieces that cut through tags and terminators, and a buffer larger than
    // the whole document.
    for (std::size_t piece : {1u, 7u, 4096u}) EXPECT_EQ(readAll(piece), document) << piece;

    // The reader looks the text up again on each pass, so the next one meets a longer text than
    // the size was worked out from.
    texts["c"] = "xy!";
    try {
        readAll(4096);
        ADD_FAILURE() << "a changed file went out";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kPathFileAccessError);
        EXPECT_EQ(failure.source(), "Parcelon");
    }
}

// One status line with the verdict and log entry expected for it; an empty logEntry means that
// nothing may be logged.
struct UploadStatusCase {
    std::string statusLine;
    bool successful;
    std::string logEntry;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// status line.
void PrintTo(const UploadStatusCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.statusLine);
}

class UploadStatus : public OrderUpload, public ::testing::WithParamInterface<UploadStatusCase> {};

TEST_P(UploadStatus, TellsWhetherTheServerAcceptedTheRequest) {
    server.answer("/trv/Upload", {Reply(GetParam().statusLine, "Received.")});
    UploadAnswer answer = exchange.UploadOrders({});
    EXPECT_EQ(answer.text, "Received.");
    EXPECT_EQ(answer.statusSuccessful, GetParam().successful);
    // Cuts off the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" is expected as "200 OK".
    EXPECT_EQ(answer.statusLine, GetParam().statusLine.substr(9));
    EXPECT_EQ(log(), GetParam().logEntry.empty() ? "" : statusEntry(GetParam().logEntry));
}

// Success follows the code and logging follows the reason text: 202 Accepted succeeds but is
// logged, while 302 OK fails without an entry.
INSTANTIATE_TEST_SUITE_P(
    Statuses, UploadStatus,
    ::testing::Values(UploadStatusCase{"HTTP/1.1 200 OK", true, ""},
                      UploadStatusCase{"HTTP/1.1 202 Accepted", true,
                                       "UploadOrders-XMLHttp status error: Accepted"},
                      UploadStatusCase{"HTTP/1.1 500 Internal Server Error", false,
                                       "UploadOrders-XMLHttp status error: Internal Server Error"},
                      UploadStatusCase{"HTTP/1.1 302 OK", false, ""}));

// A redirect that would send the orders on as a GET without them is no confirmation; one that
// keeps the POST and its body delivers them where the server says.
TEST_F(OrderUpload, IsRedirectedOnlyWithItsOrders) {
    orders.write("A1.TXT", "order");
    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[order]]></contents></file>"
        "</orderfiles>";
    // The redirect target would answer with a success, so a client that wrongly followed a 302 or
    // 303 would show up in the verdict, the text and the recorded requests.
    server.answer("/trv/Received", {Ok("1 order file(s) received.")});
    for (const char* statusLine : {"HTTP/1.1 302 Found", "HTTP/1.1 303 See Other"}) {
        server.answer("/trv/Upload",
                      {Reply(statusLine, "", "Location: /trv/Received?DealerID=D1\r\n")});
        UploadAnswer answer = exchange.UploadOrders({orders.file("A1.TXT")});
        EXPECT_FALSE(answer.statusSuccessful) << statusLine;
        EXPECT_EQ(answer.text, "");
        EXPECT_EQ(answer.statusLine, std::string(statusLine).substr(9));
        EXPECT_TRUE(server.requestsTo("/trv/Received").empty()) << statusLine;
    }

    server.answer("/trv/Upload", {Reply("HTTP/1.1 307 Temporary Redirect", "",
                                        "Location: /trv/Received?DealerID=D1\r\n")});
    UploadAnswer answer = exchange.UploadOrders({orders.file("A1.TXT")});
    EXPECT_TRUE(answer.statusSuccessful);
    EXPECT_EQ(answer.text, "1 order file(s) received.");
    auto received = server.requestsTo("/trv/Received");
    // Exactly one request: the 302 and 303 rounds above left none here, and the 307 brings the
    // POST with its full body.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, document);
}

// The first file exists and only the second is missing, so the empty request list shows that the
// files are all read before the connection is used.
TEST_F(OrderUpload, AMissingOrderFileStopsTheUploadBeforeAnythingIsSent) {
    orders.write("A1.TXT", "order");
    EXPECT_EQ(endCode([&] {
                  exchange.UploadOrders({orders.file("A1.TXT"), orders.file("B2.TXT")});
              }),
              1);
    EXPECT_NE(shownReport().find("Source = UploadOrders-Parcelon\r\nNumber=53\r\n"),
              std::string::npos);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(orders.exists("A1.TXT"));
}

TEST_F(OrderUpload, ATransportFailureEndsTheUpload) {
    server.answer("/trv/Upload", {Drop()});
    EXPECT_EQ(endCode([&] { exchange.UploadOrders({}); }), 1);
    // The search text stops at "Number=", so the source must match but the error number is left
    // open.
    EXPECT_NE(shownReport().find("Source = UploadOrders-" + std::string(HttpClientSource()) +
                                 "\r\nNumber="),
              std::string::npos)
        << shownReport();
}

// Line breaks and asterisks both separate entries, and the line break at the end adds no empty
// one. The list file is read anew on each call, which lets the test rewrite it in between.
TEST_F(OrderUpload, TheOrderListGivesOneEntryPerLineAndAsterisk) {
    orders.write("orders.lst", "C:\\ORDERS\\A1.TXT\r\nB2*C3\r\n");
    run.request.OrderListFile = orders.file("orders.lst");
    EXPECT_EQ(exchange.GetArrayOfFiles(), (Names{"C:\\ORDERS\\A1.TXT", "B2", "C3"}));

    // The same order file listed twice goes once, where it was first listed.
    orders.write("orders.lst", "A1.TXT\r\nB2\r\nA1.TXT*B2\r\nC3\r\n");
    EXPECT_EQ(exchange.GetArrayOfFiles(), (Names{"A1.TXT", "B2", "C3"}));

    // An empty list gives no entries at all and is no error, whereas a missing list file, below,
    // ends the run with code 1.
    orders.write("orders.lst", "");
    EXPECT_EQ(exchange.GetArrayOfFiles(), Names{});

    run.request.OrderListFile = orders.file("missing.lst");
    EXPECT_EQ(endCode([&] { exchange.GetArrayOfFiles(); }), 1);
    EXPECT_NE(shownReport().find("Source = GetArrayOfFiles-Parcelon\r\nNumber=53\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace trv::test
