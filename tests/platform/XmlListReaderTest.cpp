#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NotWellFormedAnswers.h"
#include "SystemUnderTest.h"
#include "platform/NativeBackends.h"
#include "shared/DocumentListReader.h"

namespace trv::test {
namespace {

// What a reader told, as one line of marks: "[" a record, "(i" a field with its text, ")"
// its end, "]n" the record's end with its number of fields.
class TellingRecords final : public ListRecords {
  public:
    void recordStarted() override { told += "["; }
    void fieldStarted(std::size_t index) override { told += "(" + std::to_string(index); }
    void fieldText(std::string_view piece) override { told.append(piece); }
    void fieldEnded() override { told += ")"; }
    void recordEnded(std::size_t fields) override { told += "]" + std::to_string(fields); }

    std::string told;
};

struct Reading {
    bool parsed = false;
    std::string told;
    std::string reason;
};

Reading ReadInPieces(XmlListReader& reader, TellingRecords& records, const std::string& text,
                     std::size_t length) {
    for (std::size_t at = 0; at < text.size(); at += length) reader.feed(text.substr(at, length));
    const bool parsed = reader.finish();
    return {parsed, records.told, reader.parseErrorReason()};
}

// The lists as the server sends them and as it might: records of fields, with texts the
// parser splits (entities, CDATA, character references, a UTF-8 character of three bytes),
// blank text between and inside fields, comments and instructions as records and as fields,
// a record that is a text, and what stands around the root.
const std::vector<std::string>& Lists() {
    static const std::vector<std::string> lists = {
        "<files><file><n>A.BIN</n><d>QUJD\nREVG</d><x>Price list</x></file></files>",
        "<acks>\n  <ack>\n    <n>A.ACK</n>\n    <c>one\n two</c>\n  </ack>\n</acks>\n",
        "<l><r><n>a&amp;b&#233;&#x20AC;</n><c><![CDATA[<raw>]]><![CDATA[ x]]>tail</c></r></l>",
        "<l><r><n> spaced </n><c>   </c><c/><c>\xE2\x82\xAC</c></r></l>",
        "<l><r>loose text<n>N</n><!-- note --><?pi data?></r></l>",
        "<l><r><n>N<b>bold</b> <i> </i>end<!-- not text --></n></r></l>",
        "<l>text record<!-- comment record --><?pi record?><![CDATA[cdata record]]><r/></l>",
        "<?xml version=\"1.0\"?><l><r><n>N</n></r></l>",
        "<!-- first --><l><r><n>N</n></r></l>",
        "<!-- not a <!DOCTYPE --><?note <!DOCTYPE ?>\n<l><r><n>N</n></r></l>",
        "<?xml-stylesheet href=\"a\"?><l><r><n>N</n></r></l>",
        "<l/>",
        "<l><r><n>N</n></r></l><!-- after -->",
        // The text arrives decoded, in UTF-8, whatever its declaration names.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><r><n>\xC3\xA9</n></r></l>",
        "<?xml version='1.0' encoding = 'windows-1252' ?>\n<l><r><n>\xE2\x82\xAC</n></r></l>",
        Nested(kMaxXmlElementDepth, "at the limit"),
    };
    return lists;
}

class XmlListReaderTest : public ::testing::Test {
  protected:
    // What the system's list reader tells, fed in pieces of `length`.
    Reading streamed(const std::string& text, std::size_t length) {
        TellingRecords records;
        auto reader = factory->createListReader(records);
        EXPECT_NE(reader, nullptr);
        return ReadInPieces(*reader, records, text, length);
    }
    // What the same text tells read whole as a document: the reference.
    Reading whole(const std::string& text) {
        TellingRecords records;
        DocumentListReader reader(factory->create(), records);
        return ReadInPieces(reader, records, text, text.size() + 1);
    }

    std::unique_ptr<XmlDocumentFactory> factory = MakeXmlDocumentFactory();
};

// The list reader finds what the document holds, record by record and field by field, with
// the same texts, however the text is cut into pieces.
TEST_F(XmlListReaderTest, TellsWhatTheDocumentHoldsWhateverThePieces) {
    for (const std::string& list : Lists()) {
        if (RunningUnderWine() && list.find("<?pi") != std::string::npos) {
            // Wine's SAX reader reports no processing instruction (Windows' does).
            continue;
        }
        const Reading expected = whole(list);
        ASSERT_TRUE(expected.parsed) << list;
        for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{5}, list.size()}) {
            const Reading read = streamed(list, length);
            EXPECT_TRUE(read.parsed) << list;
            EXPECT_EQ(read.told, expected.told) << list << "\nin pieces of " << length;
        }
    }
}

TEST_F(XmlListReaderTest, TellsTheFieldsOfAList) {
    EXPECT_EQ(streamed(Lists()[0], 3).told, "[(0A.BIN)(1QUJD\nREVG)(2Price list)]3");
    EXPECT_EQ(streamed(Lists()[7], 3).told, "[(0N)]1") << "the declaration holds no record";
}

class RefusedLists : public XmlListReaderTest,
                     public ::testing::WithParamInterface<NotWellFormedAnswer> {};

// A text the document refuses the reader refuses too, at its end, with a reason.
TEST_P(RefusedLists, AreNoDocument) {
    TellingRecords records;
    auto reader = factory->createListReader(records);
    ASSERT_NE(reader, nullptr);
    reader->feed(GetParam().text);
    EXPECT_FALSE(reader->finish());
    EXPECT_NE(reader->parseErrorReason(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedLists, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

// The refusals of the readers' own rules come with the document's words: a document type,
// whose entities are never read, and elements nested past the limit.
TEST_F(XmlListReaderTest, RefusesADocumentTypeAndTooDeepANestingWithTheDocumentsReason) {
    for (const std::string& text : {
             std::string("<!DOCTYPE l [<!ENTITY e \"record\">]><l><r><n>&e;</n></r></l>"),
             std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE l SYSTEM \"lists.dtd\"><l/>"),
             "<l><r><n>" + Nested(kMaxXmlElementDepth - 2, "x") + "</n></r></l>",
             // An empty element is an element too, one level below the one it is in.
             "<l><r><n>" + Nested(kMaxXmlElementDepth - 3, "<e/>") + "</n></r></l>",
         }) {
        const Reading expected = whole(text);
        ASSERT_FALSE(expected.parsed) << text.substr(0, 60);
        for (std::size_t length : {std::size_t{3}, text.size()}) {
            const Reading read = streamed(text, length);
            EXPECT_FALSE(read.parsed) << text.substr(0, 60);
            EXPECT_EQ(read.reason, expected.reason) << text.substr(0, 60);
            EXPECT_EQ(read.told.find("record"), std::string::npos) << read.told;
        }
    }
}

// A large list in the pieces a connection delivers, the last of them cut inside characters.
TEST_F(XmlListReaderTest, ReadsALargeListInThePiecesItArrivesIn) {
    std::string list = "<files>";
    std::string expected;
    for (int record = 0; record < 200; ++record) {
        const std::string data(5'000 + record, static_cast<char>('A' + record % 26));
        list += "<file><n>F" + std::to_string(record) + ".BIN</n><d>" + data +
                "</d><x>\xE2\x82\xAC</x></file>";
        expected += "[(0F" + std::to_string(record) + ".BIN)(1" + data + ")(2\xE2\x82\xAC)]3";
    }
    list += "</files>";
    for (std::size_t length : {std::size_t{4'093}, std::size_t{65'536}}) {
        const Reading read = streamed(list, length);
        EXPECT_TRUE(read.parsed) << read.reason;
        EXPECT_TRUE(read.told == expected) << "in pieces of " << length;
    }
}

// A record is told once its text has come, while the rest of the list is still on its way.
TEST_F(XmlListReaderTest, TellsARecordWhileTheRestOfTheListIsOnItsWay) {
    TellingRecords records;
    auto reader = factory->createListReader(records);
    ASSERT_NE(reader, nullptr);
    reader->feed("<files><file><n>A.BIN</n><d>QUJD</d><x>x</x></file><file><n>B.BIN</n><d>");
    const std::string data(512 * 1024, 'Q');
    for (std::size_t at = 0; at < data.size(); at += 16 * 1024)
        reader->feed(data.substr(at, 16 * 1024));
    EXPECT_EQ(records.told.substr(0, 26), "[(0A.BIN)(1QUJD)(2x)]3[(0B");
    reader->feed("</d><x>y</x></file></files>");
    EXPECT_TRUE(reader->finish());
    EXPECT_TRUE(records.told == "[(0A.BIN)(1QUJD)(2x)]3[(0B.BIN)(1" + data + ")(2y)]3");
}

// A reader given up halfway (its answer broke off) holds nothing back: the next one reads.
TEST_F(XmlListReaderTest, AReaderGivenUpHalfwayLeavesTheNextOneToRead) {
    for (int round = 0; round < 3; ++round) {
        TellingRecords records;
        auto reader = factory->createListReader(records);
        ASSERT_NE(reader, nullptr);
        reader->feed(Lists()[1].substr(0, 30));
    }
    EXPECT_EQ(streamed(Lists()[0], 7).told, "[(0A.BIN)(1QUJD\nREVG)(2Price list)]3");
}

// What the records throw ends the reading there and passes on.
TEST_F(XmlListReaderTest, AFailureOfTheRecordsPassesOn) {
    class Refusing final : public ListRecords {
      public:
        void recordStarted() override { throw std::runtime_error("full"); }
        void fieldStarted(std::size_t) override {}
        void fieldText(std::string_view) override {}
        void fieldEnded() override {}
        void recordEnded(std::size_t) override {}
    } refusing;
    auto reader = factory->createListReader(refusing);
    ASSERT_NE(reader, nullptr);
    const std::string list = Lists()[0];
    EXPECT_THROW(
        {
            reader->feed(list);
            reader->finish();
        },
        std::runtime_error);
}

}  // namespace
}  // namespace trv::test
