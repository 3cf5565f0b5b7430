/*
 * Starts the installer up and installs over a real temporary package and RX4 folder, with fake
 * windows and processes, then checks the exit code, the files left, the commands started and the
 * window events. A test first prepares the package, the settings and whatever an earlier
 * installation left, then calls install() and looks at the outcome through the small helpers. The
 * fixture lives as long as the test, so files and started processes add up over several install()
 * calls, while the window events begin anew after each startup.
 */
#include "InstallFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "InstallerFixture.h"
#include "Startup.h"

namespace trv::test {
using namespace trv::installer;
namespace {

// A path that cannot be examined counts as not writable, so a missing file fails the expectation
// as well.
bool OwnerMayWrite(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

class InstallFilesTest : public ::testing::Test {
  protected:
    // Starts up against the fixture's RX4 folder and installs; the exit code.
    int install() {
        // Each call replaces the run, so a second installation in one test reads the settings
        // again, over the files the first one left.
        run_.emplace(fixture.makeRun("/p " + fixture.rx4Dir()));
        EXPECT_EQ(Startup(*run_), StartupOutcome::Success);
        // Drops what startup showed, so that the event lists compared below hold the
        // installation's own events only.
        fixture.fake.windows.events.clear();
        return Installation(*run_).InstallFiles();
    }

    // Gives the words alone; window style and waiting are looked up in the list of started
    // processes where a test needs them.
    std::vector<std::vector<std::string>> startedCommands() const {
        std::vector<std::vector<std::string>> commands;
        for (const auto& started : fixture.fake.processes.started) {
            commands.push_back(started.command);
        }
        return commands;
    }

    std::string installed(const std::string& name) const {
        return fixture.folder.read("rx4/trv_zor/" + name);
    }

    // The setup error report, when the installation failed.
    std::string reportText() const {
        // After a success the first box is the completion message, so a text here proves no
        // failure by itself; the tests compare the exit code too.
        auto boxes = fixture.fake.windows.eventsOf("messagebox");
        return boxes.empty() ? "" : boxes.front().text;
    }

    // Declared before run_, so the run, which is built over the fixture's platform, is destroyed
    // first.
    InstallerFixture fixture;
    std::optional<InstallerRun> run_;
};

TEST_F(InstallFilesTest, InstallsRegistersWritesTheSettingsAndReportsCompletion) {
    // The blank after the comma must not become part of the name b.dll, and "./reg" must be found
    // in the package folder.
    fixture.writeSettings("[TRV]\r\nDlls=a.dll, b.dll\r\nRegister=./reg %1 /s\r\n");
    for (const char* name : {"Parcelon", "Parcelon.ini", "notes.txt", "a.dll", "b.dll"}) {
        fixture.writePackageFile(name, std::string("new ") + name);
    }
    // Neither a hidden file nor a subfolder with its content may reach the target folder; both are
    // looked for after the run.
    fixture.writePackageFile(".hidden", "hidden");
    fixture.hidePackageFile(".hidden");
    std::filesystem::create_directories(fixture.folder.file("pkg/Files/TRV/sub"));
    fixture.writePackageFile("sub/inner.txt", "inner");
    // An older installation: a read-only agent and settings with a section of their own.
    std::filesystem::create_directories(fixture.targetDir());
    // The fixture's copyFile refuses a target its owner may not write, so the new agent arrives
    // only if the installation gets past the read-only mode first.
    fixture.folder.write("rx4/trv_zor/Parcelon", "old agent");
    ::chmod((fixture.targetDir() + "Parcelon").c_str(), 0444);
    fixture.fake.processes.activePolls = 3;  // the control's registration takes a while

    ASSERT_EQ(install(), install_exit::kInstalled) << reportText();

    // Parcelon.ini is left out here because its copy gains a section and is compared on its own
    // below.
    for (const char* name : {"Parcelon", "notes.txt", "a.dll", "b.dll"}) {
        EXPECT_EQ(installed(name), std::string("new ") + name);
    }
    EXPECT_TRUE(OwnerMayWrite(fixture.targetDir() + "Parcelon"));
    EXPECT_EQ(installed("zorActiveX.ocx"), "control v2");
    EXPECT_FALSE(fixture.folder.exists("rx4/trv_zor/.hidden"));
    EXPECT_FALSE(fixture.folder.exists("rx4/trv_zor/sub"));
    // The package's text has neither a line end nor a SETUP section, so a line break comes first
    // and then the section with both keys.
    EXPECT_EQ(installed("Parcelon.ini"),
              "new Parcelon.ini\r\n[SETUP]\r\nConnectionType=WWW\r\nDUNName=\r\n");

    const std::string control = fixture.targetDir() + "zorActiveX.ocx";
    const std::string pkg = fixture.packageDir() + InstallerFixture::kSeparator;
    // The control comes first, then the listed files in the order of Dlls. notes.txt is copied but
    // not registered, as the list does not name it.
    EXPECT_EQ(startedCommands(), (std::vector<std::vector<std::string>>{
                                     {pkg + "reg", control, "/s"},
                                     {pkg + "reg", fixture.targetDir() + "a.dll", "/s"},
                                     {pkg + "reg", fixture.targetDir() + "b.dll", "/s"}}));
    // The control's command runs hidden and is waited for; the command for a.dll runs minimized
    // and the installation goes on without waiting for it.
    const auto& started = fixture.fake.processes.started;
    EXPECT_TRUE(started[0].style == WindowStyle::Hidden && started[0].willWait);
    EXPECT_TRUE(started[1].style == WindowStyle::Minimized && !started[1].willWait);
    EXPECT_EQ(fixture.fake.processes.activePolls, 0);  // waited until it had ended

    auto& windows = fixture.fake.windows;
    // The order counts: the completion box comes before the one about the missing password, and
    // the closing unload-all follows both.
    EXPECT_EQ(windows.kinds(),
              (std::vector<std::string>{"progress", "unload-all", "progress", "messagebox",
                                        "messagebox", "unload-all"}));
    auto steps = windows.eventsOf("progress");
    EXPECT_EQ(steps[0].value, 5);
    EXPECT_EQ(steps[0].title, "Installing TRV files...");
    EXPECT_EQ(steps[1].value, 100);
    EXPECT_EQ(steps[1].title, "Complete.");
    const WindowEvent done = windows.eventsOf("messagebox").front();
    EXPECT_EQ(done.text, "Installation complete.");
    EXPECT_EQ(done.title, "TRV");
    EXPECT_EQ(done.style, 0);
    // The package's settings name no service password: the agent could not log in, and the
    // one who installs learns what is missing and how to give it.
    const WindowEvent missing = windows.eventsOf("messagebox").back();
    EXPECT_EQ(missing.style, 48);
    EXPECT_EQ(missing.title, "TRVInstall");
    // The wording stays free; only what the reader needs to act on is required: the file, the
    // section and the names to set.
    for (const std::string& part :
         {fixture.targetDir() + "Parcelon.ini", std::string("PasswordFile"),
          std::string("section SERVICE"), std::string("TRV_SERVICE_PASSWORD")}) {
        EXPECT_NE(missing.text.find(part), std::string::npos) << part << " in " << missing.text;
    }
    // Two progress steps of seven passes make 14. It is a lower bound, so more passes do no harm.
    EXPECT_GE(windows.processEventsCalls, 14);  // seven passes per step
    EXPECT_EQ(windows.mousePointers.back(), MousePointer::Default);
}

// An installation over an earlier one writes its two keys into the dealer's settings and
// nothing else: the package's copy replaces no address the dealer set and no service section.
TEST_F(InstallFilesTest, KeepsTheAgentsOtherSettingsAndASecondRunChangesNothingMore) {
    fixture.writePackageFile("Parcelon", "agent");
    fixture.writePackageFile("Parcelon.ini", "[APP]\r\nIISIPAddress=package.example\r\n");
    std::filesystem::create_directories(fixture.targetDir());
    // The earlier settings differ from the package's in the address, and hold a key and a section
    // the package's copy lacks, so a plain overwrite would show at once.
    fixture.folder.write("rx4/trv_zor/Parcelon.ini",
                         "[APP]\r\nIISIPAddress=server\r\n[SETUP]\r\nConnectionType=RAS\r\n"
                         "DUNName=TRV RAS\r\nOther=1\r\n[SERVICE]\r\nPasswordFile=/etc/trv/pw\r\n");
    // Only ConnectionType (RAS to WWW) and DUNName (TRV RAS to nothing) differ from the text
    // above; order and all other lines stay.
    const std::string expected =
        "[APP]\r\nIISIPAddress=server\r\n[SETUP]\r\nConnectionType=WWW\r\nDUNName=\r\nOther=1\r\n"
        "[SERVICE]\r\nPasswordFile=/etc/trv/pw\r\n";

    ASSERT_EQ(install(), install_exit::kInstalled) << reportText();
    EXPECT_EQ(installed("Parcelon.ini"), expected);
    // The second run must bring the agent back to the package's bytes while it leaves the settings
    // as they are: programs are replaced, settings are kept.
    fixture.folder.write("rx4/trv_zor/Parcelon", "changed by hand");

    ASSERT_EQ(install(), install_exit::kInstalled) << reportText();
    EXPECT_EQ(installed("Parcelon.ini"), expected);
    EXPECT_EQ(installed("Parcelon"), "agent");
    // A service password is set up: the completion is all there is to say.
    EXPECT_EQ(fixture.fake.windows.eventsOf("messagebox").size(), 1u);
}

// The control comes from the fixture's constructor. Parcelon.ini appears though the package has
// none, because writing the two keys creates it.
TEST_F(InstallFilesTest, AnEmptyPackageInstallsTheControlAndTheSettingsOnly) {
    ASSERT_EQ(install(), install_exit::kInstalled) << reportText();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.targetDir())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Parcelon.ini", "zorActiveX.ocx"}));
    EXPECT_TRUE(fixture.fake.processes.started.empty());  // no command configured
}

TEST_F(InstallFilesTest, TheDefaultCommandRegistersWhenTheSettingsNameNone) {
    // No settings file exists here. The default is handed over when install() builds the run, so
    // it has to be set before that call.
    fixture.defaultRegisterCommand = "regsvr32 %1 /s";
    ASSERT_EQ(install(), install_exit::kInstalled) << reportText();
    EXPECT_EQ(startedCommands(), (std::vector<std::vector<std::string>>{
                                     {"regsvr32", fixture.targetDir() + "zorActiveX.ocx", "/s"}}));
}

// One value of the Dlls key and what must come of it.
struct DllsCase {
    std::string setting;  // the line in section TRV; "" leaves the key out
    // File names in the order of their registration; in a failing case, those registered before
    // the failure.
    std::vector<std::string> registered;
    bool fails;
};

// GoogleTest finds this overload by the argument's type and names the case by its setting in its
// messages.
void PrintTo(const DllsCase& c, std::ostream* out) {
    *out << '"' << c.setting << '"';
}

// Adds the parameter through WithParamInterface, because InstallFilesTest is a Test already and
// TestWithParam would bring in that base a second time.
class DllsSetting : public InstallFilesTest, public ::testing::WithParamInterface<DllsCase> {};

TEST_P(DllsSetting, CopiesAndRegistersEachListedFile) {
    // The command has no %1, so the file's path is put at its end; the loop below relies on that
    // when it takes the last word.
    fixture.writeSettings("[TRV]\r\nRegister=reg\r\n" + GetParam().setting + "\r\n");
    fixture.writePackageFile("a.dll", "a");
    fixture.writePackageFile("b.dll", "b");

    const int code = install();
    std::vector<std::string> registered;
    for (const auto& started : fixture.fake.processes.started) {
        registered.push_back(std::filesystem::path(started.command.back()).filename().string());
    }
    EXPECT_EQ(registered, GetParam().registered);
    if (GetParam().fails) {
        EXPECT_EQ(code, install_exit::kFailureReported);
        EXPECT_TRUE(reportText().starts_with("Err.Number=53\r\nErr.Source = TRVInstall\r\n"))
            << reportText();
        EXPECT_EQ(fixture.fake.windows.kinds().back(), "unload-all");
        // The settings are written after the listed files, so a failure among those leaves no
        // Parcelon.ini behind.
        EXPECT_FALSE(fixture.folder.exists("rx4/trv_zor/Parcelon.ini"));  // not written
    } else {
        EXPECT_EQ(code, install_exit::kInstalled) << reportText();
    }
}

// An empty value lists nothing, but an empty name between or after commas is a missing file:
// "a.dll,,b.dll" registers a.dll, fails at the empty name and never gets to b.dll. c.dll fails
// because the package does not hold it.
INSTANTIATE_TEST_SUITE_P(
    Lists, DllsSetting,
    ::testing::Values(DllsCase{"", {"zorActiveX.ocx"}, false},
                      DllsCase{"Dlls=", {"zorActiveX.ocx"}, false},
                      DllsCase{"Dlls=a.dll ,  b.dll", {"zorActiveX.ocx", "a.dll", "b.dll"}, false},
                      DllsCase{"Dlls=a.dll,,b.dll", {"zorActiveX.ocx", "a.dll"}, true},
                      DllsCase{"Dlls=a.dll,", {"zorActiveX.ocx", "a.dll"}, true},
                      DllsCase{"Dlls=c.dll", {"zorActiveX.ocx"}, true}));

TEST_F(InstallFilesTest, AMissingControlFailsBeforeAnythingIsRegisteredOrCopied) {
    fixture.writeSettings("[TRV]\r\nRegister=reg\r\n");
    fixture.writePackageFile("Parcelon", "agent");
    // The fixture's constructor put the control there, so it has to be taken away again.
    std::filesystem::remove(fixture.folder.file("pkg/zorActiveX.ocx"));

    EXPECT_EQ(install(), install_exit::kFailureReported);
    EXPECT_TRUE(reportText().starts_with("Err.Number=53\r\n")) << reportText();
    EXPECT_TRUE(fixture.fake.processes.started.empty());
    EXPECT_FALSE(fixture.folder.exists("rx4/trv_zor/Parcelon"));
    // No progress event comes before the report: the control is dealt with before the first step
    // is shown.
    EXPECT_EQ(fixture.fake.windows.kinds(), (std::vector<std::string>{"messagebox", "unload-all"}));
    EXPECT_EQ(fixture.fake.windows.mousePointers.back(), MousePointer::Default);
}

TEST_F(InstallFilesTest, SettingsThatCannotBeWrittenFailTheInstallation) {
    fixture.writePackageFile("Parcelon", "agent");
    // A folder under the settings file's name makes writing the keys fail, whoever runs the test.
    std::filesystem::create_directories(fixture.targetDir() + "Parcelon.ini");

    EXPECT_EQ(install(), install_exit::kFailureReported);
    EXPECT_TRUE(reportText().starts_with("Err.Number=75\r\nErr.Source = TRVInstall\r\n"))
        << reportText();
    // The failure report is the only box; no completion message may follow it.
    EXPECT_TRUE(fixture.fake.windows.eventsOf("messagebox").size() == 1);
}

TEST_F(InstallFilesTest, ATargetFolderThatCannotBeCreatedFails) {
    // The error number is left open below; the test asks only for the exit code and for some
    // report.
    fixture.folder.write("rx4/trv_zor", "a file where the folder belongs");
    EXPECT_EQ(install(), install_exit::kFailureReported);
    EXPECT_FALSE(reportText().empty());
}

}  // namespace
}  // namespace trv::test
