#pragma once

// A run of the agent on fakes: the platform fakes, a program folder of its own with a
// configuration file, and scripted stand-ins for the server, the dial-up line, the polling
// loop and the web application.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "FakePlatform.h"
#include "RunSequence.h"
#include "Services.h"
#include "platform/Failure.h"

namespace trv::test {
using namespace trv::agent;

// Answers from a script and records which procedures were called, in order.
class ScriptedServices final : public ServerExchange, public DialUp, public AckLoop, public WebApp {
  public:
    std::string AuthenticateTRVLogin() override { return call("AuthenticateTRVLogin"), login; }
    std::string GetDealerStatus() override { return call("GetDealerStatus"), dealerStatus; }
    bool GetOnlineStatus() override;
    std::vector<std::string> GetArrayOfFiles() override {
        call("GetArrayOfFiles");
        return orderFiles;
    }
    UploadAnswer UploadOrders(const std::vector<std::string>& files) override {
        call("UploadOrders");
        uploaded = files;
        return {uploadAnswer, uploadStatusSuccessful, uploadStatusLine};
    }
    ListDownload DownloadAcks() override { return call("DownloadAcks"), next(acks); }
    ListDownload DownloadFiles() override { return call("DownloadFiles"), next(downloads); }
    void DialDUN() override;
    void HangupDUN() override { call("HangupDUN"); }
    void StartAckLoop() override { call("StartAckLoop"); }
    void LaunchTRV() override { call("LaunchTRV"); }

    // Procedure names in call order, hang-ups included.
    std::vector<std::string> calls;

    std::string login = "Success";
    std::string dealerStatus = "OK";
    std::vector<std::string> orderFiles{"/orders/A1.TXT"};
    std::vector<std::string> uploaded;
    std::string uploadAnswer = "2 order file(s) received.";
    bool uploadStatusSuccessful = true;
    std::string uploadStatusLine = "200 OK";
    std::deque<ListDownload> acks;       // one answer per call; nothing once used up
    std::deque<ListDownload> downloads;  // one answer per call; nothing once used up
    std::deque<bool> online;             // one answer per call; false once used up
    std::function<void()> onDial;        // runs inside DialDUN (e.g. to throw a Failure)

  private:
    void call(const std::string& name) { calls.push_back(name); }
    static ListDownload next(std::deque<ListDownload>& answers);
};

// The answers of lists that stored files, with these summaries ("": nothing was waiting).
std::deque<ListDownload> Summaries(std::initializer_list<std::string> texts);

class AgentHarness {
  public:
    // `arguments` is the command line without the program's name.
    explicit AgentHarness(const std::string& arguments = "/f F10 /d D1 /p secret");

    // Writes Parcelon.ini in the program folder: a working [APP] section plus `extra`
    // lines appended as they are.
    void writeIni(const std::string& extra = "", const std::string& pollPeriod = "5");

    // Runs Main and then the event loop, as `main` does; the exit code.
    int runMain();

    std::string log() const { return folder.read("Parcelon.log"); }
    std::vector<std::string> callsWithout(const std::string& name) const;

    TempFolder folder;
    FakePlatform fakes;
    AgentRun run;
    ScriptedServices services;
};

}  // namespace trv::test
