/*
 * Checks how the installer finds the RX4 folder and derives its other paths before anything is
 * installed. The folder comes from the /p switch, read from one string or from separate words, or
 * else from the settings file, or else it is the root. The first tests call the two parsing
 * functions directly; the rest run Startup() over a temporary installation and compare its
 * outcome, the paths it left in the run and what it showed. A new InstallerRun is built for each
 * start.
 */
#include "Startup.h"

#include <gtest/gtest.h>

#include "InstallerFixture.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::installer;
namespace {

struct CommandLineCase {
    std::string commandLine;
    // No value means that there is no switch; an empty string means that the switch is there but
    // its folder is empty.
    std::optional<std::string> folder;
};

// Lets GoogleTest show the command line of a failing case.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << '"' << c.commandLine << '"';
}

class FolderFromCommandLineCase : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(FolderFromCommandLineCase, FindsTheFolder) {
    EXPECT_EQ(FolderFromCommandLine(GetParam().commandLine, "TRVInstall"), GetParam().folder);
}

// One blank after the switch is skipped and the next one ends the folder, so two blanks give an
// empty folder and "/srv/My Files" is cut to "/srv/My". A "/p" inside a word, as in
// "setup/p/srv/X", is no switch.
INSTANTIATE_TEST_SUITE_P(Switch, FolderFromCommandLineCase,
                         ::testing::Values(CommandLineCase{"", std::nullopt},
                                           CommandLineCase{"/P /srv/RX4PLUS", "/srv/RX4PLUS"},
                                           CommandLineCase{"/p/srv/RX4PLUS", "/srv/RX4PLUS"},
                                           CommandLineCase{"/p  /srv/RX4PLUS", ""},
                                           CommandLineCase{"/p /srv/My Files", "/srv/My"},
                                           CommandLineCase{"setup/p/srv/X", std::nullopt},
                                           CommandLineCase{"-q /p rx4 /x", "rx4"},
                                           CommandLineCase{"/x /y", std::nullopt}));

TEST(FolderFromCommandLine, FailsWhenTheSwitchEndsTheLineOrPassesThe16BitPositions) {
    // Turns the outcome into a number: that of the failure, or 0 when the call returns normally.
    auto failureOf = [](const std::string& line) {
        try {
            FolderFromCommandLine(line, "TRVInstall");
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.source(), "TRVInstall");
            return failure.number();
        }
        return 0;
    };
    EXPECT_EQ(failureOf("/p"), error::kInvalidProcedureCall);
    EXPECT_EQ(failureOf("-q /P"), error::kInvalidProcedureCall);
    // The switch stands behind 40000 characters, past 32767, the highest signed 16-bit position.
    // In the next line switch and folder end within the first eight characters, so the long rest
    // does not matter.
    EXPECT_EQ(failureOf(std::string(40000, 'x') + " /p /rx4"), error::kOverflow);
    EXPECT_EQ(failureOf("/p /rx4 " + std::string(40000, 'x')), 0);  // ends before the limit
}

struct CommandWordsCase {
    // Names the case in GoogleTest's messages; the test itself does not use it.
    std::string label;
    std::vector<std::string> words;
    // As with the one-string form, no value means no switch and "" an empty folder.
    std::optional<std::string> folder;
};

void PrintTo(const CommandWordsCase& c, std::ostream* out) {
    *out << c.label;
}

class FolderFromCommandWordsCase : public ::testing::TestWithParam<CommandWordsCase> {};

TEST_P(FolderFromCommandWordsCase, FindsTheFolder) {
    EXPECT_EQ(FolderFromCommandWords(GetParam().words, "TRVInstall"), GetParam().folder);
}

// Where the system hands over words, a folder is one word: its blanks and a leading "/p" of
// its own are part of it.
INSTANTIATE_TEST_SUITE_P(
    Words, FolderFromCommandWordsCase,
    ::testing::Values(CommandWordsCase{"none", {}, std::nullopt},
                      CommandWordsCase{"absolute", {"/p", "/opt/rx4"}, "/opt/rx4"},
                      CommandWordsCase{"upper case", {"/P", "/srv/RX4PLUS"}, "/srv/RX4PLUS"},
                      CommandWordsCase{"blank", {"/p", "/srv/My Files"}, "/srv/My Files"},
                      CommandWordsCase{"beginning with /p", {"/p", "/pub/rx4"}, "/pub/rx4"},
                      CommandWordsCase{"joined", {"/p/srv/RX4PLUS"}, "/srv/RX4PLUS"},
                      CommandWordsCase{"empty word", {"/p", ""}, ""},
                      CommandWordsCase{"first counts", {"-q", "/p", "a", "/p", "b"}, "a"},
                      CommandWordsCase{"within a word", {"setup/p/srv/X"}, std::nullopt},
                      CommandWordsCase{"other switches", {"/x", "/y"}, std::nullopt}));

TEST(FolderFromCommandWords, FailsWhenTheFirstSwitchIsTheLastWord) {
    // The second line shows that the capital letter and a word in front of the switch change
    // nothing.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/p"}, std::vector<std::string>{"-q", "/P"}}) {
        try {
            FolderFromCommandWords(words, "TRVInstall");
            // Records the failure without leaving the loop, so both lines are tried.
            ADD_FAILURE() << "no failure for " << words.back();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::kInvalidProcedureCall);
            EXPECT_EQ(failure.source(), "TRVInstall");
        }
    }
    // The first switch has its folder, so the unfinished second one does no harm.
    EXPECT_EQ(FolderFromCommandWords({"/p", "a", "/p"}, "TRVInstall"), "a");
}

TEST(Startup, ReadsTheCommandWordsWhereTheSystemGivesWords) {
    InstallerFixture fixture;
    // The blank in the name tells the two forms apart: read from the string, the folder would end
    // at "My".
    const std::string rx4 = fixture.folder.file("My RX4");
    std::filesystem::create_directories(rx4);
    // The one-string form of the same command line would cut the folder at its blank.
    InstallerRun run = fixture.makeRun("/p " + rx4, std::vector<std::string>{"/p", rx4});
    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    // The folder was given without a closing separator; Startup() adds it.
    EXPECT_EQ(run.paths.RX4Dir, rx4 + InstallerFixture::kSeparator);
    EXPECT_TRUE(fixture.fake.windows.events.empty());
}

TEST(Startup, ResolvesEveryPathFromTheCommandLineWhateverTheSettingsSay) {
    InstallerFixture fixture;
    // The settings name a different folder, so RX4Dir shows which of the two was taken.
    fixture.writeSettings("[RX4]\r\nDir=/nowhere\r\n");
    InstallerRun run = fixture.makeRun("/p " + fixture.rx4Dir());

    const char sep = InstallerFixture::kSeparator;
    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(run.paths.RX4Dir, fixture.rx4Dir() + sep);
    // The folder paths end with a separator, so a file name can be put straight behind them.
    EXPECT_EQ(run.paths.TargetDir, fixture.targetDir());
    EXPECT_EQ(run.paths.SetupIniPath, fixture.packageDir() + sep + "TRVInstall.ini");
    EXPECT_EQ(run.paths.InstallerDir, fixture.packageDir() + sep);
    EXPECT_EQ(run.paths.FilesDir, fixture.packageDir() + sep + "Files" + sep);
    EXPECT_TRUE(fixture.fake.windows.events.empty());
    // The hourglass is shown once and taken back before Startup() returns.
    EXPECT_EQ(fixture.fake.windows.mousePointers,
              (std::vector{MousePointer::Hourglass, MousePointer::Default}));
}

TEST(Startup, TakesTheFolderFromTheSettingsWhenTheCommandLineNamesNone) {
    InstallerFixture fixture;
    fixture.writeSettings("[RX4]\r\nDir=" + fixture.rx4Dir() + "\r\n");
    // With an empty command line there is no switch, which is no failure: the settings are asked
    // without any report.
    InstallerRun run = fixture.makeRun("");
    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(run.paths.RX4Dir, fixture.rx4Dir() + InstallerFixture::kSeparator);
    EXPECT_EQ(run.paths.TargetDir, fixture.targetDir());
}

// The drive of the current directory ("C:"), where paths carry drives; nothing elsewhere.
std::string CurrentDrive(const InstallerFixture& fixture) {
    return kPathSeparator == '\\' ? fixture.folder.path().substr(0, 2) : "";
}

TEST(Startup, WithoutAnyFolderTakesTheRootAndWithoutASettingsFileLeavesItsPathEmpty) {
    InstallerFixture fixture;
    // The fixture writes no settings file by itself, so neither source names a folder here.
    InstallerRun run = fixture.makeRun("");
    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(run.paths.SetupIniPath, "");
    // The root exists, so the start succeeds even though nobody named a folder.
    const std::string root = CurrentDrive(fixture) + kPathSeparator;
    EXPECT_EQ(run.paths.RX4Dir, root);
    EXPECT_EQ(run.paths.TargetDir, root + "trv_zor" + kPathSeparator);
}

TEST(Startup, ASettingsFolderWithoutADriveIsTakenOnTheCurrentDrive) {
    InstallerFixture fixture;
    const std::string drive = CurrentDrive(fixture);
    // Where paths carry no drive, the drive is empty and this is the whole path; the test then
    // checks only that it is kept.
    const std::string withoutDrive = fixture.rx4Dir().substr(drive.size());
    fixture.writeSettings("[RX4]\r\nDir=" + withoutDrive + "\r\n");
    InstallerRun run = fixture.makeRun("");
    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(run.paths.RX4Dir, fixture.rx4Dir() + kPathSeparator);
    // A command-line folder is taken as given: no drive is put in front of it.
    InstallerRun fromCommandLine = fixture.makeRun("/p " + withoutDrive);
    // The outcome is not looked at; only the resulting path matters here.
    Startup(fromCommandLine);
    EXPECT_EQ(fromCommandLine.paths.RX4Dir, withoutDrive + kPathSeparator);
}

TEST(Startup, AFailingCommandLineIsReportedAndTheSettingsDecide) {
    InstallerFixture fixture;
    fixture.writeSettings("[RX4]\r\nDir=" + fixture.rx4Dir() + "\r\n");
    // A switch with no folder behind it is a failure, unlike a missing switch, but it does not end
    // the start: the settings still give the folder.
    InstallerRun run = fixture.makeRun("/P");

    EXPECT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(run.paths.RX4Dir, fixture.rx4Dir() + InstallerFixture::kSeparator);
    // A failure closes the windows before its report is shown; the message about a missing RX4
    // folder comes the other way round.
    ASSERT_EQ(fixture.fake.windows.kinds(), (std::vector<std::string>{"unload-all", "messagebox"}));
    const WindowEvent& report = fixture.fake.windows.events[1];
    EXPECT_EQ(report.title, "TRVInstall");
    EXPECT_EQ(report.style, 0);
    // The step that failed is put in front of the source, so the report tells the command line
    // from other parts of the start.
    EXPECT_EQ(report.text,
              "Err.Number=5\r\nErr.Source = ParseCommandLine-TRVInstall\r\n"
              "Err.Description=Invalid procedure call or argument");
}

// Taken as empty, it would send the installer to the root folder, or past the registrations
// it names. A folder of its name cannot be read by anyone, root included, on every system.
TEST(Startup, ASettingsFileThatCannotBeReadIsReportedWithOrWithoutAFolderOnTheCommandLine) {
    for (const bool folderGiven : {false, true}) {
        SCOPED_TRACE(folderGiven ? "with /p" : "without /p");
        InstallerFixture fixture;
        const std::string settings =
            fixture.packageDir() + InstallerFixture::kSeparator + "TRVInstall.ini";
        // A folder in the file's place exists but cannot be read as a file, which must not be
        // treated like a missing settings file.
        std::filesystem::create_directory(settings);
        InstallerRun run = fixture.makeRun(folderGiven ? "/p " + fixture.rx4Dir() : "");

        EXPECT_EQ(Startup(run), StartupOutcome::FailureReported);
        ASSERT_EQ(fixture.fake.windows.kinds(),
                  (std::vector<std::string>{"unload-all", "messagebox"}));
        const std::string& report = fixture.fake.windows.events[1].text;
        // Only the start of the text is compared, and the number is left open. The system's own
        // reason after "cannot be read: " is left open too.
        EXPECT_EQ(report.rfind("Err.Number=", 0), 0u) << report;
        EXPECT_NE(report.find("\r\nErr.Source = Startup-"), std::string::npos) << report;
        EXPECT_NE(
            report.find("\r\nErr.Description=The settings file " + settings + " cannot be read: "),
            std::string::npos)
            << report;
    }
}

TEST(Startup, AMissingRX4FolderIsShownOnceAndNothingIsCreated) {
    InstallerFixture fixture;
    // The parent folder is there and only its last part is missing, so a folder created by mistake
    // would be found below.
    InstallerRun run = fixture.makeRun("/p " + fixture.folder.file("rx4/gone"));

    EXPECT_EQ(Startup(run), StartupOutcome::RX4Missing);
    ASSERT_EQ(fixture.fake.windows.kinds(), (std::vector<std::string>{"messagebox", "unload-all"}));
    const WindowEvent& message = fixture.fake.windows.events[0];
    EXPECT_EQ(message.text,
              "You must have RX4 installed for this update.  Installation now exiting.");
    EXPECT_EQ(message.title, "TRVInstall");
    EXPECT_FALSE(fixture.folder.exists("rx4/gone"));
}

TEST(Startup, AFileInPlaceOfTheRX4FolderCountsAsMissing) {
    InstallerFixture fixture;
    // The fixture writes rx4.exe as a plain file, so the path exists but is no folder.
    InstallerRun run = fixture.makeRun("/p " + fixture.folder.file("rx4/rx4.exe"));
    EXPECT_EQ(Startup(run), StartupOutcome::RX4Missing);
}

TEST(Startup, AFailureWhileResolvingIsReportedWithItsLabelAndEndsTheStart) {
    // The run is built by hand below because makeRun() takes the fixture's own package folder. Its
    // 33000 letters pass 32767, which gives the overflow, number 6.
    InstallerFixture fixture;
    // A folder name longer than the 16-bit positions of the long-path lookup.
    InstallerRun run(fixture.fake.platform,
                     {"/" + std::string(33000, 'a'), "TRVInstall", "", "/", ""});

    // Without its own paths the installer cannot go on, so this failure ends the start, unlike one
    // in the command line.
    EXPECT_EQ(Startup(run), StartupOutcome::FailureReported);
    ASSERT_EQ(fixture.fake.windows.kinds(), (std::vector<std::string>{"unload-all", "messagebox"}));
    EXPECT_EQ(fixture.fake.windows.events[1].text,
              "Err.Number=6\r\nErr.Source = Startup-TRVInstall\r\nErr.Description=Overflow");
    // The pointer must be set back on the failing way out as well, or the hourglass would stay.
    EXPECT_EQ(fixture.fake.windows.mousePointers.back(), MousePointer::Default);
}

}  // namespace
}  // namespace trv::test
