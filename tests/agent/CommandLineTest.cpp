#include "CommandLine.h"

#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

struct ParseCase {
    std::string arguments;
    std::string RunRequest::*field;
    std::string expected;
    char pathSeparator = 0;  // the path form the case is written in; 0 for both
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.arguments << '"';
}

class ParseArgumentsCase : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsCase, FillsTheField) {
    if (GetParam().pathSeparator != 0 && GetParam().pathSeparator != kPathSeparator) {
        GTEST_SKIP() << "paths in the other system's form";
    }
    RunRequest request = ParseArguments(GetParam().arguments, "Parcelon");
    EXPECT_EQ(request.*GetParam().field, GetParam().expected);
}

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

}  // namespace
}  // namespace trv::test
