#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "NotWellFormedAnswers.h"
#include "SystemUnderTest.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

std::vector<std::string> ChildTexts(const XmlNode& node) {
    std::vector<std::string> texts;
    for (const auto& child : node.childNodes()) texts.push_back(child->text());
    return texts;
}

class XmlDocumentTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so the factory must stay above the
    // document it creates. It also outlives that document, since destruction runs the other way.
    std::unique_ptr<XmlDocumentFactory> factory = MakeXmlDocumentFactory();
    std::unique_ptr<XmlDocument> document = factory->create();
};

TEST_F(XmlDocumentTest, KeepsTheDeclarationCommentsAndInstructionsAsNodesButNoBlankText) {
    ASSERT_TRUE(document->loadXML(
        "<?xml version=\"1.0\"?>\n<!-- list -->\n<acks>\n  <ack><n>A.ACK</n>  <c>one</c></ack>\n"
        "  <?server done?>\n</acks>\n"));
    EXPECT_EQ(document->parseErrorReason(), "");
    auto top = document->childNodes();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[1]->text(), " list ");
    EXPECT_FALSE(top[0]->isElement()) << "the declaration";
    EXPECT_FALSE(top[1]->isElement()) << "the comment";
    EXPECT_TRUE(top[2]->isElement());
    auto records = top[2]->childNodes();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(ChildTexts(*records[0]), (std::vector<std::string>{"A.ACK", "one"}));
    EXPECT_EQ(records[1]->text(), "done");
    EXPECT_FALSE(records[1]->isElement()) << "the processing instruction";
    EXPECT_FALSE(records[0]->childNodes()[0]->childNodes()[0]->isElement()) << "a text";
    EXPECT_FALSE(document->isElement());
}

TEST_F(XmlDocumentTest, TextIsTheTextOfTheNodeAndItsDescendants) {
    ASSERT_TRUE(document->loadXML(
        "<r><a> x <b>y<!-- no -->z</b><![CDATA[<&]]>&amp;uuml;&#13;&#10;&lt;</a></r>"));
    auto root = document->childNodes();
    ASSERT_EQ(root.size(), 1u);
    // The comment adds nothing, and &amp;uuml; is decoded once, to &uuml; and no further. The
    // carriage return survives because it was written as a character reference; a literal one
    // would be read as a line feed.
    EXPECT_EQ(root[0]->childNodes()[0]->text(), " x yz<&&uuml;\r\n<");
}

TEST_F(XmlDocumentTest, LineBreaksInTextAreReadAsLineFeeds) {
    ASSERT_TRUE(document->loadXML("<r><a>1\r\n2\r3</a></r>"));
    EXPECT_EQ(document->childNodes()[0]->text(), "1\n2\n3");
}

class NotXml : public XmlDocumentTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(NotXml, FailsWithAReason) {
    EXPECT_FALSE(document->loadXML(GetParam()));
    EXPECT_NE(document->parseErrorReason(), "");
    EXPECT_TRUE(document->childNodes().empty());
}

// The texts fail in different ways: an unclosed br, plain text, mismatched tags, two roots, an
// unclosed root, nothing at all, and a comment without a root element.
INSTANTIATE_TEST_SUITE_P(Texts, NotXml,
                         ::testing::Values("<html><body>Not Found<br></body></html>",
                                           "Service unavailable", "<a></b>", "<a/><b/>", "<a>", "",
                                           "<!-- only -->"));

class NotWellFormed : public XmlDocumentTest,
                      public ::testing::WithParamInterface<NotWellFormedAnswer> {};

TEST_P(NotWellFormed, IsRefusedAndLeavesNoNodes) {
    // A good load first gives the document a node, so the empty childNodes below shows that the
    // refusal cleared it.
    ASSERT_TRUE(document->loadXML("<list><item/></list>"));
    EXPECT_FALSE(document->loadXML(GetParam().text));
    EXPECT_NE(document->parseErrorReason(), "");
    EXPECT_TRUE(document->childNodes().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, NotWellFormed, ::testing::ValuesIn(NotWellFormedAnswers()),
                         NameOfAnswer);

// An empty textRead stands for a refusal: its has_value() is the very result that loadXML is
// expected to return.
struct NestingCase {
    std::string name;  // the case's name in the test's name
    std::string text;
    std::optional<std::string> textRead;  // the document's text, when it is accepted
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const NestingCase& nesting, std::ostream* out) {
    *out << nesting.name;
}

// A record whose text holds `depth` nested elements around "x": the list, the record and the
// field add three levels.
std::string NestedInARecord(std::size_t depth) {
    return "<acks><ack><contents>" + Nested(depth, "x") + "</contents></ack></acks>";
}

std::string Repeated(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t time = 0; time < times; ++time) repeated += text;
    return repeated;
}

// Nested elements that also hold, at every level, what a reader that counts elements could
// take for a tag: a comment, a CDATA section, a processing instruction and an attribute value
// with ">" in it; and every level but the deepest empty elements after the level it holds
// (an empty element is one level deeper than the element it is in).
std::string NestedAmongLookalikes(std::size_t depth) {
    const std::string level = "<a b='/>' c=\"--> ]]>\"><!-- <a> --><![CDATA[<a>]]><?p <a> ?>";
    return Repeated(level, depth) + "x</a >" + Repeated("<e/><e b = '>' /></a >", depth - 1);
}

// Nested elements each opening with a CDATA section that holds a quote, which a reader that
// took it for an attribute's would pair with the next level's and miss the tags between.
std::string NestedAfterQuotesInCdata(std::size_t depth) {
    return Repeated("<a><![CDATA[it's]]>", depth) + "x" + Repeated("</a>", depth);
}

class Nesting : public XmlDocumentTest, public ::testing::WithParamInterface<NestingCase> {};

TEST_P(Nesting, IsAcceptedUpToTheLimitAndRefusedBeyondIt) {
    ASSERT_TRUE(document->loadXML("<list><item/></list>"));
    EXPECT_EQ(document->loadXML(GetParam().text), GetParam().textRead.has_value())
        << document->parseErrorReason();
    if (GetParam().textRead) {
        EXPECT_EQ(document->text(), *GetParam().textRead);
        return;
    }
    // The limit's number in the reason tells a refusal for depth from one for malformed text.
    EXPECT_NE(document->parseErrorReason().find(std::to_string(kMaxXmlElementDepth)),
              std::string::npos)
        << "the reason names the limit: " << document->parseErrorReason();
    EXPECT_TRUE(document->childNodes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Nesting,
    ::testing::Values(
        NestingCase{"AtTheLimitAtTheRoot", Nested(kMaxXmlElementDepth, "x"), "x"},
        NestingCase{"OnePastTheLimitAtTheRoot", Nested(kMaxXmlElementDepth + 1, "x"), {}},
        NestingCase{"AtTheLimitInARecord", NestedInARecord(kMaxXmlElementDepth - 3), "x"},
        NestingCase{"OnePastTheLimitInARecord", NestedInARecord(kMaxXmlElementDepth - 2), {}},
        NestingCase{"AtTheLimitAmongLookalikes", NestedAmongLookalikes(kMaxXmlElementDepth),
                    Repeated("<a>", kMaxXmlElementDepth) + "x"},
        NestingCase{
            "OnePastTheLimitAmongLookalikes", NestedAmongLookalikes(kMaxXmlElementDepth + 1), {}},
        NestingCase{"AtTheLimitAfterQuotesInCdata", NestedAfterQuotesInCdata(kMaxXmlElementDepth),
                    Repeated("it's", kMaxXmlElementDepth) + "x"},
        NestingCase{"ThreeHundredTwoAfterQuotesInCdata", NestedAfterQuotesInCdata(302), {}},
        NestingCase{"HundredFiftyThousandInARecord", NestedInARecord(150000), {}},
        NestingCase{"FourHundredThousandAtTheRoot", Nested(400000, "x"), {}}),
    [](const ::testing::TestParamInfo<NestingCase>& tested) { return tested.param.name; });

TEST_F(XmlDocumentTest, AFailedLoadForgetsTheDocumentBefore) {
    ASSERT_TRUE(document->loadXML("<r><a/></r>"));
    EXPECT_FALSE(document->loadXML("<r>"));
    EXPECT_TRUE(document->childNodes().empty());
    // The same object must be usable after a failure, and a success clears the reason that the
    // failure left.
    EXPECT_TRUE(document->loadXML("<s/>"));
    EXPECT_EQ(document->parseErrorReason(), "");
}

TEST_F(XmlDocumentTest, NeverLoadsAnExternalEntity) {
    const bool parsed = document->loadXML(
        "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><r><a>&secret;</a></r>");
    // A refusal passes too. If the text is accepted, the document type is top[0], so the element
    // to search is top[1]; "root:" is how a Unix passwd file usually begins.
    if (parsed) {
        auto top = document->childNodes();
        ASSERT_EQ(top.size(), 2u) << "the document type is a node of its own";
        EXPECT_EQ(top[1]->text().find("root:"), std::string::npos);
    }
}

// A document type declaration is where a DTD, an external entity or an entity that expands
// to gigabytes would be named: a document that has one is refused before any of it is read.
TEST_F(XmlDocumentTest, RefusesADocumentTypeAndReadsNothingItNames) {
    TempFolder folder;
    folder.write("secret.txt", "secret-contents");
    folder.write("types.dtd", "<!ENTITY secret \"dtd-contents\">");
    // One &d; would expand to 8 x 10 x 10 = 800 copies of the text of a.
    const std::string expansion =
        "<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">";
    // The explicit std::string on the last item matters: the items of a braced list in a range-for
    // must share one type, and the others are already strings.
    for (const std::string& text :
         {"<!DOCTYPE r [<!ENTITY secret SYSTEM \"" + folder.file("secret.txt") +
              "\">]><r>&secret;</r>",
          "<!DOCTYPE r SYSTEM \"" + folder.file("types.dtd") + "\"><r>&secret;</r>",
          "<?xml version=\"1.0\"?>\n<!-- list -->\n<!DOCTYPE r [" + expansion + "]><r>&d;</r>",
          std::string("<!DOCTYPE html><html/>")}) {
        EXPECT_FALSE(document->loadXML(text)) << text;
        EXPECT_NE(document->parseErrorReason(), "");
        // Both files' secrets end in "contents", so one search shows whether either leaked into
        // the reason.
        EXPECT_EQ(document->parseErrorReason().find("contents"), std::string::npos);
        EXPECT_TRUE(document->childNodes().empty());
    }
}

#ifndef _WIN32
// The Windows parser gives the line apart from its reason.
TEST_F(XmlDocumentTest, TheReasonNamesTheLine) {
    // The item is still open when </list> arrives, so the mismatch shows on the third line and not
    // where the item began.
    EXPECT_FALSE(document->loadXML("<list>\n<item>\n</list>"));
    EXPECT_NE(document->parseErrorReason().find("line 3"), std::string::npos)
        << document->parseErrorReason();
}
#endif

// The encoded contents of a large downloaded file are one text of many megabytes.
TEST_F(XmlDocumentTest, ReadsATextOfManyMegabytes) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's document object refuses a text over its parser's default cap "
                        "of 10 MB";
    // This makes 12,582,912 letters, enough to exceed a parser cap of 10 MB.
    const std::string data(12 * 1024 * 1024, 'Q');
    ASSERT_TRUE(document->loadXML("<files><file><data>" + data + "</data></file></files>"))
        << document->parseErrorReason();
    EXPECT_EQ(document->text().size(), data.size());
}

}  // namespace
}  // namespace trv::test
