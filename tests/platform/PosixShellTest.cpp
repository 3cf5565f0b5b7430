/*
 * Runs PosixShell against a small desktop built in a temporary folder and checks which program it
 * finds for a document and which command it starts. The lookup goes from the document's default
 * application to its desktop entry, with the BROWSER variable as the fallback, and a program
 * counts only if it is installed. Nothing is really launched by the shell's open calls, since
 * RecordingProcesses keeps the commands for the test to read. The last test checks the splitting
 * and expanding of entry commands on their own.
 */
#include "posix/PosixShell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "posix/DesktopEntry.h"

namespace trv::test {
namespace {

using Command = std::vector<std::string>;

// A desktop of its own in a temporary folder: a stand-in for xdg-mime that names a
// default application, the data folder with its desktop entry, and programs on the PATH.
struct DesktopFixture {
    // The shell member is already built when this body runs, so it has to look the variables up
    // when it is called, not in its constructor.
    DesktopFixture() {
        std::filesystem::create_directories(folder.file("data/applications/vendor"));
        std::filesystem::create_directories(folder.file("bin"));
        system.variables["XDG_DATA_HOME"] = folder.file("data");
        // This folder is not created, so the desktop entries of the machine running the test stay
        // out of the lookup.
        system.variables["XDG_DATA_DIRS"] = folder.file("none");
        system.variables["PATH"] = folder.file("bin");
        folder.write("dummy.html", "");
    }

    void executable(const std::string& name) {
        folder.write(name, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(folder.file(name), std::filesystem::perms::owner_all);
    }
    // The stand-in answers `query default <type>` with `desktopId`.
    void defaultApplication(const std::string& desktopId) {
        // This call gives the file its execute permission; the write after it replaces the text
        // and relies on the permission staying.
        executable("xdg-mime");
        folder.write("xdg-mime", "#!/bin/sh\n[ \"$2\" = default ] && echo '" + desktopId + "'\n");
    }

    // The order of these members matters: shell is built from the other three, so it must come
    // last.
    TempFolder folder;
    FakeSystemInfo system;
    RecordingProcesses processes;
    posix::PosixShell shell{processes, system, "Parcelon", folder.file("xdg-mime")};
};

TEST(PosixShell, FindsTheDesktopsDefaultBrowserAndStartsItsCommand) {
    DesktopFixture desktop;
    desktop.executable("bin/web browser");
    desktop.defaultApplication("vendor-web.desktop");
    // The dash in the id vendor-web.desktop stands for a subfolder, hence vendor/web.desktop. The
    // Exec line of the action group comes first, to show that only the one under [Desktop Entry]
    // counts.
    desktop.folder.write("data/applications/vendor/web.desktop",
                         "[Desktop Action new]\nExec=wrong\n[Desktop Entry]\nName=Web\n"
                         "Exec=\"web browser\" --new-window %u\n");

    auto lookup = desktop.shell.findExecutable(desktop.folder.file("dummy.html"));
    // A code above 32 means success, as with the Windows FindExecutable call; smaller ones are
    // errors, such as 2 and 31 further down.
    ASSERT_GT(lookup.code, 32);
    EXPECT_EQ(lookup.program, desktop.folder.file("bin/web browser"));

    // The space and the ampersand would split the address if it went through a command line; it
    // must arrive as one word.
    const std::string address = "http://server.example/App?Password=a b&c";
    desktop.shell.open(lookup.program, address);
    ASSERT_EQ(desktop.processes.started.size(), 1u);
    EXPECT_EQ(desktop.processes.started[0].command,
              (Command{lookup.program, "--new-window", address}));
    EXPECT_FALSE(desktop.processes.started[0].willWait);
}

TEST(PosixShell, FallsBackToTheBrowserVariable) {
    DesktopFixture desktop;
    desktop.executable("bin/lynx");
    // The variable holds a list separated by colons. Its first program is not in the bin folder,
    // so the second is taken, and %s gives way to the address.
    desktop.system.variables["BROWSER"] = "missing-browser:lynx -accept_all_cookies %s";

    auto lookup = desktop.shell.findExecutable(desktop.folder.file("dummy.html"));
    ASSERT_GT(lookup.code, 32);
    EXPECT_EQ(lookup.program, desktop.folder.file("bin/lynx"));

    desktop.shell.openWithBrowserAutomation("http://server.example/App");
    EXPECT_EQ(desktop.processes.started.at(0).command,
              (Command{lookup.program, "-accept_all_cookies", "http://server.example/App"}));
}

TEST(PosixShell, SaysWhenThereIsNoDocumentOrNoProgram) {
    DesktopFixture desktop;
    EXPECT_EQ(desktop.shell.findExecutable(desktop.folder.file("absent.html")).code, 2);

    auto lookup = desktop.shell.findExecutable(desktop.folder.file("dummy.html"));
    EXPECT_EQ(lookup.code, 31);
    EXPECT_EQ(lookup.program, "");
    EXPECT_THROW(desktop.shell.openWithBrowserAutomation("http://x/"), Failure);

    // An entry whose program is not installed counts as none.
    desktop.defaultApplication("gone.desktop");
    desktop.folder.write("data/applications/gone.desktop", "[Desktop Entry]\nExec=gone %u\n");
    EXPECT_EQ(desktop.shell.findExecutable(desktop.folder.file("dummy.html")).code, 31);

    // A program the shell cannot start is not reported.
    desktop.processes.failStart = true;
    EXPECT_NO_THROW(desktop.shell.open("/nowhere/browser", "http://x/"));
}

TEST(DesktopEntry, SplitsAndExpandsCommandsByTheEntryRules) {
    struct Case {
        std::string exec;
        Command expanded;  // with the target "T"
    };
    // A field code for the target is replaced once: of %f and %F the second yields nothing.
    // Without such a code the target is added at the end, %% becomes a single percent sign, and %i
    // and %c disappear.
    const std::vector<Case> cases{
        {"browser %U", {"browser", "T"}},
        {"browser", {"browser", "T"}},
        {"\"/opt/my app/run\" --url=%u %i %c", {"/opt/my app/run", "--url=T"}},
        {"run \"say \\\"hi\\\"\" 100%% %f %F", {"run", "say \"hi\"", "100%", "T"}},
        {"  spaced   out  ", {"spaced", "out", "T"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::ExpandEntryCommand(posix::SplitEntryCommand(c.exec), "T"), c.expanded)
            << c.exec;
    }
}

}  // namespace
}  // namespace trv::test
