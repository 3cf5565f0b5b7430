// The built agent, run headless against the dial-up simulator in a folder of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakePlatform.h"
#include "OwnSession.h"

// Starts the built program as a child process, with a settings file and an environment made for
// the test, and judges the run by its exit code and the files it leaves. The fixture's folder ties
// the steps together: SetUp fills it, run() starts the child there and waits for its end, and the
// tests then read the transcript, the simulator's journal and the rewritten settings from it.
// progressSteps() and the file checks therefore have to come after run().
extern char** environ;

namespace trv::test {
namespace {

class AgentDialUpEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(PARCELON_PATH, folder.file("Parcelon"));
        // Nothing listens on port 1 of the loopback address: the run ends at the login with
        // a reported failure, after the dial and before any work (no pauses for a server
        // restarting).
        folder.write("Parcelon.ini",
                     "[APP]\r\nIISIPAddress=127.0.0.1:1\r\nAckPollPeriodSeconds=1\r\n"
                     "UploadURL=trv/Upload\r\nAuthenticateURL=trv/Login\r\nTRVURL=trv/App\r\n"
                     "[SETUP]\r\nConnectionType=ISP\r\nDUNName=\r\n"
                     "[SERVICE]\r\nDialNumber=18005550100\r\nRetrySeconds=0\r\n");
    }

    // Runs the agent with the simulator's settings added to the environment; the exit code.
    int run(const std::vector<std::string>& settings) {
        // The child gets just the variables gathered here and inherits none of the test process's
        // own, so the machine's settings cannot change the outcome.
        std::vector<std::string> environment{"TRV_UI=headless",
                                             "TRV_RASSIM_DIR=" + folder.file("rassim"),
                                             "TRV_SERVICE_PASSWORD=e2e-secret"};
        environment.insert(environment.end(), settings.begin(), settings.end());
        for (std::string& variable : OwnSessionVariables(folder.path())) {
            environment.push_back(std::move(variable));
        }
        // These pointers lead into the strings' own buffers, so environment must not grow or
        // change from here until the spawn. posix_spawn finds the end of both arrays by their
        // closing null pointer.
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        // The first word is also the path that is started. It has to be a full path because
        // posix_spawn does not search PATH.
        std::vector<std::string> arguments{
            folder.file("Parcelon"), "/f", "F10", "/d", "D1", "/p", "pw", "/o", "N"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string transcript = folder.file("transcript");
        // Descriptor 1 is the child's standard output. O_TRUNC makes a second run in the same
        // folder replace the transcript instead of adding to it.
        posix_spawn_file_actions_addopen(&actions, 1, transcript.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        const int started =
            posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number, and after a failure there is no child to wait for.
        // The -1 cannot be mistaken for an exit code, which lies between 0 and 255.
        if (started != 0) return -1;
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal has no exit code and also gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<int> progressSteps() const {
        std::vector<int> steps;
        std::istringstream lines(folder.read("transcript"));
        for (std::string line; std::getline(lines, line);) {
            // The key must match the output exactly, with no blanks. From a line holding "step":4,
            // the rest after the key starts with 4, and stoi stops at the first character that is
            // not a digit.
            const std::string key = "\"ui\":\"progress\",\"step\":";
            auto at = line.find(key);
            if (at != std::string::npos) steps.push_back(std::stoi(line.substr(at + key.size())));
        }
        return steps;
    }

    bool fileContains(const std::string& name, const std::string& part) const {
        return folder.exists(name) && folder.read(name).find(part) != std::string::npos;
    }

    TempFolder folder;
};

TEST_F(AgentDialUpEndToEnd, AnIspRunWithoutEntrySetsUpTheServiceEntryDialsAndHangsUp) {
    EXPECT_NE(run({}), 0);

    const auto steps = progressSteps();
    // ASSERT ends the test here when there are fewer steps, which keeps begin() + 4 in the next
    // check within the vector.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 4), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_TRUE(fileContains("rassim/AllUsers/rasphone.pbk", "[TRV RAS]\r\n"));
    EXPECT_TRUE(fileContains("rassim/AllUsers/rasphone.pbk", "PhoneNumber=18005550100\r\n"));
    // SetUp wrote ConnectionType=ISP and an empty DUNName, so these two lines can only come from
    // the run itself.
    EXPECT_TRUE(fileContains("Parcelon.ini", "ConnectionType=RAS\r\n"));
    EXPECT_TRUE(fileContains("Parcelon.ini", "DUNName=TRV RAS\r\n"));
    const std::string journal = folder.read("rassim/rassim.log");
    EXPECT_NE(journal.find("RasDialA entry=\"TRV RAS\" user=\"TRVUSER\" domain=\"halvorne\" "
                           "password=given size 1060 -> 0 handle 1"),
              std::string::npos);
    EXPECT_NE(journal.find("RasHangUpA handle 1 -> 0"), std::string::npos);
    EXPECT_NE(journal.find("RasGetConnectStatusA handle 1 gone"), std::string::npos);
    EXPECT_FALSE(fileContains("rassim/connections", "connected"));
    // The password reached the child through TRV_SERVICE_PASSWORD. The journal may say that one
    // was given, but neither file may hold its text.
    EXPECT_FALSE(fileContains("Parcelon.log", "e2e-secret"));
    EXPECT_EQ(journal.find("e2e-secret"), std::string::npos);
}

TEST_F(AgentDialUpEndToEnd, ADialRefusedWith691IsReportedAndEndsTheRun) {
    EXPECT_EQ(run({"TRV_RASSIM_DIAL=691"}), 1);

    // The whole list is compared here, not just its start, so a step reported after the refused
    // dial would fail the test.
    EXPECT_EQ(progressSteps(), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_TRUE(fileContains("transcript", "\"ui\":\"messagebox\",\"style\":16,\"title\":\"TRV\""));
    // The transcript holds line breaks in escaped form, so this looks for a backslash and a
    // letter, while the settings checks in the other test look for real CR and LF bytes.
    EXPECT_TRUE(fileContains("transcript",
                             "Source = DialDUN\\r\\nNumber=691\\r\\n"
                             "Description = Error in connecting: "));
    EXPECT_TRUE(fileContains("Parcelon.log", "Please note:  The line may be busy."));
    EXPECT_FALSE(fileContains("rassim/connections", "failed"));
}

}  // namespace
}  // namespace trv::test
