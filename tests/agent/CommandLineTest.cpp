/*
 * Checks how the agent's command line becomes a RunRequest, both from a single text
 * (ParseArguments) and from separate words (ParseArgumentWords). Each table case names one field
 * through a member pointer, and the test compares just that field. Further tests cover the
 * failures and the spots both parsers give out for the password, which Hidden paints over for
 * comparison. The two forms split values differently: a blank ends a value in the text, while a
 * word keeps its blanks.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::agent;
namespace {

struct ParseCase {
    std::string arguments;
    std::string RunRequest::*field;
    std::string expected;
    char pathSeparator = 0;  // the path form the case is written in; 0 for both
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.arguments << "\" -> " << ::testing::PrintToString(c.expected);
}

class ParseArgumentsCase : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsCase, FillsTheField) {
    if (GetParam().pathSeparator != 0 && GetParam().pathSeparator != kPathSeparator) {
        GTEST_SKIP() << "paths in the other system's form";
    }
    RunRequest request = ParseArguments(GetParam().arguments, "Parcelon");
    EXPECT_EQ(request.*GetParam().field, GetParam().expected);
}

// A switch counts at the start or after a blank, in either letter case, and its value runs, past
// one optional blank, to the next blank. So "/f  F10" with two blanks gives an empty key, and "/a
// /open" also sets OpenWebApp to "pen", because "/o" follows a blank. The first of two equal
// switches wins. A folder gets a closing separator, so an empty /a value becomes "/", whereas a
// missing /a leaves the field empty and a missing /u or /s gives a default path.
INSTANTIATE_TEST_SUITE_P(
    Switches, ParseArgumentsCase,
    ::testing::Values(
        ParseCase{"/fF10", &RunRequest::FunctionKey, "F10"},
        ParseCase{"/f F10", &RunRequest::FunctionKey, "F10"},
        ParseCase{"/F f10", &RunRequest::FunctionKey, "f10"},
        ParseCase{"/f  F10", &RunRequest::FunctionKey, ""},
        ParseCase{"/f F10 /f F8", &RunRequest::FunctionKey, "F10"},
        ParseCase{"x/f F10", &RunRequest::FunctionKey, ""},
        ParseCase{"/l C:\\RX4\\orders.lst", &RunRequest::OrderListFile, "C:\\RX4\\orders.lst"},
        ParseCase{"/d D1 /p p#&+x", &RunRequest::Password, "p#&+x"},
        ParseCase{"/a /acks", &RunRequest::AckFolder, "/acks/", '/'},
        ParseCase{"/a /acks/", &RunRequest::AckFolder, "/acks/", '/'},
        ParseCase{"/a /My Acks", &RunRequest::AckFolder, "/My/", '/'},
        ParseCase{"/a  /o Y", &RunRequest::AckFolder, "/", '/'},
        ParseCase{"/f F5", &RunRequest::AckFolder, ""},
        ParseCase{"/f F5", &RunRequest::DownloadFolder, "/rx4plus/modem/", '/'},
        ParseCase{"/u /dl", &RunRequest::DownloadFolder, "/dl/", '/'},
        ParseCase{"/f F5", &RunRequest::FailureMarkerFile, "/rx4plus/failure", '/'},
        ParseCase{"/s /rx4/fail", &RunRequest::FailureMarkerFile, "/rx4/fail"},
        ParseCase{"/o  Y", &RunRequest::OpenWebApp, ""},
        ParseCase{"/a /open", &RunRequest::OpenWebApp, "pen"},
        ParseCase{"/a \"/my dir\"", &RunRequest::AckFolder, "\"/my/", '/'},
        ParseCase{"/a C:\\acks", &RunRequest::AckFolder, "C:\\acks\\", '\\'},
        ParseCase{"/a C:\\acks\\", &RunRequest::AckFolder, "C:\\acks\\", '\\'},
        ParseCase{"/a C:\\My Acks", &RunRequest::AckFolder, "C:\\My\\", '\\'},
        ParseCase{"/f F5", &RunRequest::DownloadFolder, "\\rx4plus\\modem\\", '\\'},
        ParseCase{"/f F5", &RunRequest::FailureMarkerFile, "\\rx4plus\\failure", '\\'},
        ParseCase{"", &RunRequest::FunctionKey, ""}));

TEST(ParseArguments, ASwitchStandingLastWithoutAValueFails) {
    // In "/a  /o" the two blanks give /a an empty value, which is accepted, so it is the bare /o
    // that fails.
    for (const char* arguments : {"/f F10 /o", "/o", "/a  /o"}) {
        try {
            ParseArguments(arguments, "Parcelon");
            ADD_FAILURE() << arguments;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::kInvalidProcedureCall);
            EXPECT_EQ(failure.source(), "Parcelon");
        }
    }
}

TEST(ParseArguments, AValueBeyondPosition32767Overflows) {
    // The switch comes after 32800 letters and a blank, beyond 32767, the largest signed 16-bit
    // number. The text that passes below is 32007 characters long in all.
    const std::string padding(32800, 'x');
    try {
        ParseArguments(padding + " /f F10", "Parcelon");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kOverflow);
    }
    // A value that ends just before the limit is still read.
    EXPECT_EQ(ParseArguments(std::string(32000, 'x') + " /f F10", "Parcelon").FunctionKey, "F10");
}

struct WordsCase {
    std::vector<std::string> words;
    std::string RunRequest::*field;
    std::string expected;
};

void PrintTo(const WordsCase& c, std::ostream* out) {
    for (const std::string& word : c.words) *out << '[' << word << ']';
    *out << " -> " << ::testing::PrintToString(c.expected);
}

// Here the value is the rest of the switch's own word or, when that is empty, the whole next word.
// A word taken as a value is not read as a switch: "/p", "/d" gives the password "/d" and no
// dealer, and "/data/acks" after /a does not set the dealer to "ata/acks". A bare /f at the end
// passes when an earlier /fF10 has settled the field.
class ParseArgumentWordsCase : public ::testing::TestWithParam<WordsCase> {};

// A folder as /a and /u store it: ending with the system's separator.
std::string Folder(std::string path) {
    // back() needs a non-empty path, which the cases that use this pass.
    if (path.back() != kPathSeparator) path += kPathSeparator;
    return path;
}

TEST_P(ParseArgumentWordsCase, FillsTheField) {
    RunRequest request = ParseArgumentWords(GetParam().words, "Parcelon");
    EXPECT_EQ(request.*GetParam().field, GetParam().expected);
}

// Absolute Linux paths begin with a slash and often with a switch letter after it.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseArgumentWordsCase,
    ::testing::Values(
        WordsCase{{"/a", "/data/acks", "/d", "D1"}, &RunRequest::DealerID, "D1"},
        WordsCase{{"/a", "/data/acks", "/d", "D1"}, &RunRequest::AckFolder, Folder("/data/acks")},
        WordsCase{{"/u", "/srv/dl/", "/s", "/opt/rx4/failure"},
                  &RunRequest::DownloadFolder,
                  Folder("/srv/dl/")},
        WordsCase{{"/u", "/srv/dl/", "/s", "/opt/rx4/failure"},
                  &RunRequest::FailureMarkerFile,
                  "/opt/rx4/failure"},
        WordsCase{{"/l", "/proc/x", "/o", "Y"}, &RunRequest::OrderListFile, "/proc/x"},
        WordsCase{{"/l", "/proc/x", "/o", "Y"}, &RunRequest::OpenWebApp, "Y"},
        WordsCase{{"/a", "/home/x/My Acks"}, &RunRequest::AckFolder, Folder("/home/x/My Acks")},
        WordsCase{{"/dD1"}, &RunRequest::DealerID, "D1"},
        WordsCase{{"/F", "f10"}, &RunRequest::FunctionKey, "f10"},
        WordsCase{{"/f", "F10", "/f", "F8"}, &RunRequest::FunctionKey, "F10"},
        WordsCase{{"/fF10", "/f"}, &RunRequest::FunctionKey, "F10"},
        WordsCase{{"/p", "/d"}, &RunRequest::Password, "/d"},
        WordsCase{{"/p", "/d"}, &RunRequest::DealerID, ""},
        WordsCase{{"F10", "x/f", "/x", "F8"}, &RunRequest::FunctionKey, ""},
        WordsCase{{"/a", ""}, &RunRequest::AckFolder, std::string(kDriveRoot)},
        WordsCase{{"/f", "F5"}, &RunRequest::AckFolder, ""},
        WordsCase{{},
                  &RunRequest::DownloadFolder,
                  std::string(kDriveRoot) + "rx4plus" + kPathSeparator + "modem" + kPathSeparator},
        WordsCase{{},
                  &RunRequest::FailureMarkerFile,
                  std::string(kDriveRoot) + "rx4plus" + kPathSeparator + "failure"}));

TEST(ParseArgumentWords, ASwitchMarkAsTheLastWordFails) {
    // The last word lacks a value and no earlier word set its field, unlike "/fF10", "/f" above,
    // which is accepted.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/f", "F10", "/o"}, {"/o"}, {"/a", "/data", "/d"}}) {
        try {
            ParseArgumentWords(words, "Parcelon");
            ADD_FAILURE() << words.back();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::kInvalidProcedureCall);
            EXPECT_EQ(failure.source(), "Parcelon");
        }
    }
}

}  // namespace
// Writes '*' over every spot, as the system's command line would show it afterwards.
std::string Hidden(std::string text, const std::vector<CommandTextSpot>& spots) {
    // The stars match the spot's length, so the text keeps its size and the offsets of later spots
    // stay right.
    for (const CommandTextSpot& spot : spots) {
        EXPECT_LE(spot.offset + spot.length, text.size());
        text.replace(spot.offset, spot.length, spot.length, '*');
    }
    return text;
}

// The spot covers just what was taken as the password: in "/d D1 /p Se cret /f F8" the value stops
// at the blank, so offset 9 and length 2 are hidden and "cret" stays. With "/p a /p b" the first
// value wins and only it is marked.
TEST(ParseArguments, TellsWhereThePasswordStands) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/d D1 /p Se cret /f F8", "/d D1 /p ** cret /f F8"},
        {"/pSecret /f F8", "/p****** /f F8"},
        {"/f F8 /P  x", "/f F8 /P  x"},  // two blanks: the value is empty
        {"/p a /p b", "/p * /p b"},
        {"/dD1 /f F10", "/dD1 /f F10"},
    };
    for (const auto& [arguments, shown] : cases) {
        std::vector<CommandTextSpot> spots;
        const RunRequest request = ParseArguments(arguments, "Parcelon", &spots);
        EXPECT_EQ(Hidden(arguments, spots), shown) << arguments;
        // Asking for the spots must not change what is parsed.
        EXPECT_EQ(request.Password, ParseArguments(arguments, "Parcelon").Password);
    }
}

// Unlike the single text, the words give a spot for a repeated password switch too, so "first" and
// "second" are both hidden. The offset counts inside the word: "/psecond" gives offset 2 and
// length 6.
TEST(ParseArgumentWords, TellsWhereEveryPasswordStands) {
    using Words = std::vector<std::string>;
    const std::vector<std::pair<Words, Words>> cases{
        {{"/d", "D1", "/p", "Se cret", "/f", "F8"}, {"/d", "D1", "/p", "*******", "/f", "F8"}},
        {{"/pSecret", "/f", "F8"}, {"/p******", "/f", "F8"}},
        {{"/P", "/d", "/d", "D1"}, {"/P", "**", "/d", "D1"}},
        {{"/p", "first", "/psecond"}, {"/p", "*****", "/p******"}},
        {{"/p", ""}, {"/p", ""}},
        {{"/f", "F8", "/d", "Secret"}, {"/f", "F8", "/d", "Secret"}},
    };
    for (const auto& [words, shown] : cases) {
        std::vector<CommandTextSpot> spots;
        const RunRequest request = ParseArgumentWords(words, "Parcelon", &spots);
        Words hidden = words;
        for (const CommandTextSpot& spot : spots) {
            // ASSERT rather than EXPECT, since the index is used on the next line.
            ASSERT_LT(spot.word, hidden.size());
            hidden[spot.word] = Hidden(hidden[spot.word], {spot});
        }
        EXPECT_EQ(hidden, shown) << ::testing::PrintToString(words);
        EXPECT_EQ(request.Password, ParseArgumentWords(words, "Parcelon").Password);
    }
}

}  // namespace trv::test
