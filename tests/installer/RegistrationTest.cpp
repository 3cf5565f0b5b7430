/*
 * Checks how the registration command from the settings is split into words and completed with the
 * path of the file to register. Each case is parsed with "/pkg/" as the installer's folder, and
 * argumentsFor() then gives the words to start.
 */
#include "Registration.h"

#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::installer;
namespace {

using Words = std::vector<std::string>;

struct RegistrationCase {
    std::string setting;
    // Empty where the setting holds no command; parse() then gives an empty command instead of
    // failing.
    Words expected;  // for the file "/rx4/My Files/trv_zor/zorActiveX.ocx"
};

void PrintTo(const RegistrationCase& c, std::ostream* out) {
    *out << '"' << c.setting << '"';
}

class RegistrationCommandCase : public ::testing::TestWithParam<RegistrationCase> {};

// The blank in "My Files" would show a path that was split into two arguments.
constexpr const char* kControl = "/rx4/My Files/trv_zor/zorActiveX.ocx";

TEST_P(RegistrationCommandCase, PutsThePathInAsOneArgument) {
    auto command = RegistrationCommand::parse(GetParam().setting, "/pkg/", "TRVInstall");
    EXPECT_EQ(command.empty(), GetParam().expected.empty());
    if (!command.empty()) {
        EXPECT_EQ(command.argumentsFor(kControl), GetParam().expected);
    }
}

// A bare program name stays as it is, a relative path goes under "/pkg/" and an absolute one is
// kept. Without %1 the file becomes the last argument.
INSTANTIATE_TEST_SUITE_P(
    Settings, RegistrationCommandCase,
    ::testing::Values(RegistrationCase{"", {}}, RegistrationCase{"   ", {}},
                      RegistrationCase{"regsvr32 %1 /s", {"regsvr32", kControl, "/s"}},
                      RegistrationCase{"./trvregister %1 /s", {"/pkg/trvregister", kControl, "/s"}},
                      RegistrationCase{"tools/reg --file=%1",
                                       {"/pkg/tools/reg", std::string("--file=") + kControl}},
                      RegistrationCase{"\"/opt/my tools/reg\"  /s",
                                       {"/opt/my tools/reg", "/s", kControl}},
                      RegistrationCase{"reg \"%1\"", {"reg", kControl}}));

TEST(RegistrationCommand, AProgramBesideTheInstallerIsNamedWithTheSystemsSeparator) {
    const std::string program = std::string(".") + kPathSeparator + "reg";
    auto command = RegistrationCommand::parse(program + " /s %1", "/pkg/", "TRVInstall");
    EXPECT_EQ(command.argumentsFor(kControl), (Words{"/pkg/reg", "/s", kControl}));
}

TEST(RegistrationCommand, AnUnclosedQuotationMarkFails) {
    EXPECT_THROW(RegistrationCommand::parse("reg \"%1 /s", "/pkg/", "TRVInstall"), Failure);
}

}  // namespace
}  // namespace trv::test
