/*
 * Checks how the settings file, the run request and the scheme setting become AgentSettings. The
 * fixture's read writes the given text to Parcelon.ini in a temporary folder and passes it to
 * ReadAgentSettings; the tests then look at the composed addresses, at which server addresses are
 * accepted, and at the poll period. Refusals arrive as a Failure whose number or text is compared.
 * The last test needs no file and checks the rounding and limits of ConvertToInt16 under four
 * rounding modes.
 */
#include "Configuration.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
using namespace trv::agent;
namespace {

class ConfigurationTest : public ::testing::Test {
  protected:
    AgentSettings read(const std::string& ini, const RunRequest& request,
                       const std::string& schemeSetting = "") {
        folder.write("Parcelon.ini", ini);
        return ReadAgentSettings(iniValues, folder.file("Parcelon.ini"), request, schemeSetting);
    }

    TempFolder folder;
    FakePlatform fakes;
    // Declared after fakes, because it is given the platform of fakes at construction.
    IniValues iniValues{fakes.platform, "Parcelon"};
};

// ConnectionType is found even though its key stands in lower case here, and its value RASDIAL
// comes back as RAS.
const std::string kIni =
    "[APP]\r\nIISIPAddress=trv.example:8080\r\nAckPollPeriodSeconds=30\r\n"
    "UploadURL=trv/Upload\r\nAckDownloadURL=trv/Acks\r\nPurgeAcksURL=trv/Purge\r\n"
    "FileDownloadURL=trv/Files\r\nMarkDownloadsURL=trv/Mark\r\nOnlineStatusURL=trv/Online\r\n"
    "DealerStatusURL=trv/Status\r\nTRVURL=trv/App\r\nAuthenticateURL=trv/Login\r\n"
    "DownloadCompleteURL=trv/Done\r\n[SETUP]\r\nconnectiontype=RASDIAL\r\nDUNName=TRV RAS\r\n";

TEST_F(ConfigurationTest, ComposesEveryAddressOnce) {
    RunRequest request;
    request.DealerID = "D 1";
    // The characters #, &, + and the blank must become %23, %26, %2B and %20 to stay inside the
    // query value, and the last letter is encoded by its two UTF-8 bytes, %C3%BC.
    request.Password = "p#&+ x\xC3\xBC";
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        AgentSettings settings = read(kIni, request, scheme);

        const std::string base = scheme + "://trv.example:8080/";
        const std::string dealer = "?DealerID=D%201";
        const std::string password = "&Password=p%23%26%2B%20x%C3%BC";
        const std::string connection =
            "&Direction=IN&ConnType=RAS&DUNName=TRV%20RAS&TRVVersion=2.1.0";
        EXPECT_EQ(settings.ConnectionType, "RAS");
        EXPECT_EQ(settings.DUNName, "TRV RAS");
        EXPECT_EQ(settings.AckPollPeriodSeconds, 30);
        EXPECT_EQ(settings.AgentVersion, "2.1.0");
        // The addresses come in layers: those for file transfers carry just the dealer, the status
        // queries add the password, and the login and TRVURL add the connection details as well.
        EXPECT_EQ(settings.UploadURL, base + "trv/Upload" + dealer);
        EXPECT_EQ(settings.AckDownloadURL, base + "trv/Acks" + dealer);
        EXPECT_EQ(settings.PurgeAcksURL, base + "trv/Purge" + dealer);
        EXPECT_EQ(settings.FileDownloadURL, base + "trv/Files" + dealer);
        EXPECT_EQ(settings.MarkDownloadsURL, base + "trv/Mark" + dealer);
        EXPECT_EQ(settings.DownloadCompleteURL, base + "trv/Done" + dealer);
        EXPECT_EQ(settings.OnlineStatusURL, base + "trv/Online" + dealer + password);
        EXPECT_EQ(settings.DealerStatusURL, base + "trv/Status" + dealer + password);
        EXPECT_EQ(settings.AuthenticateURL, base + "trv/Login" + dealer + password + connection);
        EXPECT_EQ(settings.TRVURL,
                  base + "trv/App" + dealer + password + "&Redirect=True" + connection);
        // Same as AuthenticateURL except that the password's value is empty, so text that shows
        // this address does not reveal it.
        EXPECT_EQ(settings.AuthenticateURLForReports,
                  base + "trv/Login" + dealer + "&Password=" + connection);
    }
}

TEST_F(ConfigurationTest, MissingKeysGiveAddressesWithoutPath) {
    // Missing keys count as empty, so an address shrinks to the base and its query. The server
    // address and the poll period are given because reading fails without them.
    AgentSettings settings =
        read("[APP]\r\nIISIPAddress=host\r\nAckPollPeriodSeconds=5\r\n", RunRequest{});
    EXPECT_EQ(settings.UploadURL, "http://host/?DealerID=");
    EXPECT_EQ(settings.AuthenticateURL,
              "http://host/?DealerID=&Password=&Direction=IN&ConnType=&DUNName=&TRVVersion=2.1.0");
}

struct AddressCase {
    std::string address;
    std::string schemeSetting;
    std::string base;  // "" when the address is refused
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << '"' << c.address << "\" with Scheme \"" << c.schemeSetting << '"';
}

// Takes WithParamInterface rather than TestWithParam, which would bring in a second Test base
// beside the fixture's.
class ServerAddressCase : public ConfigurationTest,
                          public ::testing::WithParamInterface<AddressCase> {};

// The login's address shows the base every address is composed on; a refused address ends
// the reading with a report that names the key, before any address exists.
TEST_P(ServerAddressCase, ComposesTheBaseOrRefusesTheAddress) {
    const AddressCase& c = GetParam();
    const std::string ini = "[APP]\r\nIISIPAddress=" + c.address +
                            "\r\nAckPollPeriodSeconds=5\r\nAuthenticateURL=trv/login\r\n";
    if (!c.base.empty()) {
        const AgentSettings settings = read(ini, RunRequest{}, c.schemeSetting);
        EXPECT_EQ(settings.AuthenticateURL.substr(0, settings.AuthenticateURL.find("trv/login")),
                  c.base);
        return;
    }
    try {
        read(ini, RunRequest{}, c.schemeSetting);
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kInvalidProcedureCall);
        EXPECT_EQ(failure.source(), "Parcelon");
        EXPECT_NE(failure.description().find("IISIPAddress"), std::string::npos)
            << failure.description();
        // A password typed into the address stays out of the report.
        EXPECT_EQ(failure.description().find("secret"), std::string::npos);
    }
}

// An address without a scheme takes the setting's, or http when that is empty too. A scheme in the
// address must agree with the setting, whatever the letter case, and is written in lower case. One
// closing slash is allowed and not doubled, IPv6 hosts keep their brackets, and a zone stays as
// typed, after % or %25. The single byte E4 comes out as the UTF-8 pair C3 A4.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ServerAddressCase,
    ::testing::Values(AddressCase{"trv.example", "", "http://trv.example/"},
                      AddressCase{"trv.example:8080", "", "http://trv.example:8080/"},
                      AddressCase{"192.0.2.10:80", "https", "https://192.0.2.10:80/"},
                      AddressCase{"[::1]:8080", "", "http://[::1]:8080/"},
                      AddressCase{"[2001:db8::7]", "", "http://[2001:db8::7]/"},
                      AddressCase{"[fe80::1%25eth0]:80", "", "http://[fe80::1%25eth0]:80/"},
                      AddressCase{"[fe80::1%eth0]", "", "http://[fe80::1%eth0]/"},
                      AddressCase{"http://trv.example:8080", "", "http://trv.example:8080/"},
                      AddressCase{"HTTPS://trv.example/", "", "https://trv.example/"},
                      AddressCase{"https://trv.example", "HTTPS", "https://trv.example/"},
                      AddressCase{"http://[::1]:8080/", "http", "http://[::1]:8080/"},
                      AddressCase{"trv.example/", "https", "https://trv.example/"},
                      AddressCase{"h\xE4ndler.example", "", "http://h\xC3\xA4ndler.example/"},
                      AddressCase{"trv_server-2", "", "http://trv_server-2/"}));

// A port must be 1 to 65535 in digits alone, so 0, 65536, "80x" and an empty port are refused.
// Brackets must close around an IPv6 address, and ::1 without them is refused. After the host and
// port nothing but a single slash may follow. A user name, a scheme other than http or https, and
// a scheme that disagrees with the setting are refused too.
INSTANTIATE_TEST_SUITE_P(
    Refused, ServerAddressCase,
    ::testing::Values(
        AddressCase{"", "", ""}, AddressCase{"http://", "", ""}, AddressCase{"/", "", ""},
        AddressCase{"trv example", "", ""}, AddressCase{"trv.example:", "", ""},
        AddressCase{"trv.example:0", "", ""}, AddressCase{"trv.example:65536", "", ""},
        AddressCase{"trv.example:80x", "", ""}, AddressCase{"trv.example:80:90", "", ""},
        AddressCase{"trv.example:123456", "", ""}, AddressCase{":8080", "", ""},
        AddressCase{"::1", "", ""}, AddressCase{"[::1", "", ""}, AddressCase{"[]:80", "", ""},
        AddressCase{"[::1]x", "", ""}, AddressCase{"[host]", "", ""},
        AddressCase{"[fe80::1%]", "", ""}, AddressCase{"[fe80::1%eth 0]", "", ""},
        AddressCase{"trv.example/trv", "", ""}, AddressCase{"trv.example//", "", ""},
        AddressCase{"user:secret@trv.example", "", ""}, AddressCase{"trv.example?x=1", "", ""},
        AddressCase{"trv.example#x", "", ""}, AddressCase{"ftp://trv.example", "", ""},
        AddressCase{"http:/trv.example", "", ""}, AddressCase{"http://http://trv.example", "", ""},
        AddressCase{"https://trv.example", "http", ""},
        AddressCase{"http://trv.example", "https", ""}));

TEST_F(ConfigurationTest, ASchemeThatDisagreesNamesBothKeys) {
    try {
        // Either key could be the wrong one, so the report must name both.
        read("[APP]\r\nIISIPAddress=https://trv.example\r\nAckPollPeriodSeconds=5\r\n",
             RunRequest{}, "http");
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(failure.description().find("IISIPAddress in section APP"), std::string::npos);
        EXPECT_NE(failure.description().find("Scheme in section SERVICE"), std::string::npos);
    }
}

// A missing settings file is still reported as the poll period it lacks.
TEST_F(ConfigurationTest, TheAddressIsCheckedAfterThePollPeriod) {
    try {
        // With no file both values are missing. A refused address would give
        // kInvalidProcedureCall, so kTypeMismatch shows that the poll period was checked first.
        ReadAgentSettings(iniValues, folder.file("none.ini"), RunRequest{});
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kTypeMismatch);
    }
}

TEST_F(ConfigurationTest, PollPeriodConversion) {
    struct Case {
        std::string text;
        int seconds;  // or the failure number when negative
    };
    // " 12.5 " gives 12 and "13.5" gives 14, both going to the even neighbour. Text that is no
    // number fails with 13, 40000 fails with 6 because it exceeds 16 bits, and 0, 33 and -4 fail
    // with 5 because they convert but lie outside 1 to 32.
    const Case cases[] = {
        {"30", 30},   {" 12.5 ", 12}, {"13.5", 14},  {"32", 32}, {"1", 1},   {"", -13},
        {"abc", -13}, {"1x", -13},    {"40000", -6}, {"0", -5},  {"33", -5}, {"-4", -5},
    };
    for (const Case& c : cases) {
        const std::string ini =
            "[APP]\r\nIISIPAddress=host\r\nAckPollPeriodSeconds=" + c.text + "\r\n";
        // A valid period is at least 1, so the sign is free to mark the failures.
        if (c.seconds > 0) {
            EXPECT_EQ(read(ini, {}).AckPollPeriodSeconds, c.seconds) << c.text;
            continue;
        }
        try {
            read(ini, {});
            ADD_FAILURE() << c.text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), -c.seconds) << c.text;
            EXPECT_EQ(failure.source(), "Parcelon");
            if (failure.number() == error::kInvalidProcedureCall) {
                // The platform's text, as the settings reference and support know it, then
                // which value is wrong.
                EXPECT_TRUE(
                    failure.description().starts_with("Invalid procedure call or argument: "))
                    << failure.description();
                EXPECT_NE(failure.description().find("AckPollPeriodSeconds"), std::string::npos);
                EXPECT_NE(failure.description().find("1 to 32"), std::string::npos);
            }
        }
    }
}

// A fraction is rounded half to even, whatever rounding mode the process is in, and the
// conversion leaves that mode as it found it.
TEST(ConvertToInt16, RoundsHalvesToEvenWithoutTouchingTheRoundingMode) {
    struct Case {
        const char* text;
        int expected;  // the failure number when it overflows
        bool overflows = false;
    };
    // The limits apply to the rounded value: 32767.4 becomes 32767 and fits, while 32767.5 goes to
    // the even 32768 and overflows. Below zero, -32768.5 goes to the even -32768 and fits, while
    // -32768.6 becomes -32769 and overflows.
    const Case cases[] = {
        {"0.5", 0},
        {"1.5", 2},
        {"2.5", 2},
        {"3.5", 4},
        {"-0.5", 0},
        {"-1.5", -2},
        {"-2.5", -2},
        {"-3.5", -4},
        {"0.49999", 0},
        {"0.50001", 1},
        {"2.6", 3},
        {"-2.6", -3},
        {"2.4", 2},
        {"-2.4", -2},
        {"7", 7},
        {"32766.5", 32766},
        {"32767.4", 32767},
        {"-32768.5", -32768},
        {"32767.5", error::kOverflow, true},
        {"-32768.6", error::kOverflow, true},
    };
    // The destructor also runs when an ASSERT leaves the test early, so later tests in this
    // process do not inherit a changed rounding mode.
    struct RestoreRoundingMode {
        ~RestoreRoundingMode() { std::fesetround(FE_TONEAREST); }
    } restore;
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " in rounding mode " + std::to_string(mode));
            if (c.overflows) {
                try {
                    ConvertToInt16(c.text, "Parcelon");
                    ADD_FAILURE() << "no overflow";
                } catch (const Failure& failure) {
                    EXPECT_EQ(failure.number(), c.expected);
                }
            } else {
                EXPECT_EQ(ConvertToInt16(c.text, "Parcelon"), c.expected);
            }
            // Reached after the overflow cases too, so a mode left changed by a throw would show
            // here.
            EXPECT_EQ(std::fegetround(), mode);
        }
    }
}

}  // namespace
}  // namespace trv::test
