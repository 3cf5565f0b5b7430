/*
 * Plays a run of the agent from scripted answers. writeIni supplies the settings, runMain takes
 * the run to its exit code, and the services note each call by name before answering, so a test
 * can check the order afterwards. Queued answers are used up from the front, so a test fills them
 * before runMain.
 */
#include "AgentHarness.h"

#include <algorithm>

#include "ErrorReport.h"

namespace trv::test {
using namespace trv::agent;

bool ScriptedServices::GetOnlineStatus() {
    call("GetOnlineStatus");
    if (online.empty()) return false;
    bool answer = online.front();
    online.pop_front();
    return answer;
}

void ScriptedServices::DialDUN() {
    call("DialDUN");
    if (onDial) onDial();
}

ListDownload ScriptedServices::next(std::deque<ListDownload>& answers) {
    if (answers.empty()) return {};
    ListDownload answer = answers.front();
    answers.pop_front();
    return answer;
}

std::deque<ListDownload> Summaries(std::initializer_list<std::string> texts) {
    std::deque<ListDownload> answers;
    for (const std::string& text : texts) {
        // An empty text becomes a default ListDownload, the same answer next gives once its queue
        // has run out.
        answers.push_back(text.empty() ? ListDownload{}
                                       : ListDownload{ListDownload::Outcome::Stored, text, ""});
    }
    return answers;
}

AgentHarness::AgentHarness(const std::string& arguments)
    : run(fakes.platform, {folder.path(), "Parcelon", arguments}) {
    // Done in the body because services is declared after run and does not exist while run is
    // initialised.
    run.errors.attachDialUp(services);
}

void AgentHarness::writeIni(const std::string& extra, const std::string& pollPeriod) {
    folder.write("Parcelon.ini",
                 "[APP]\r\nIISIPAddress=server.example\r\nAckPollPeriodSeconds=" + pollPeriod +
                     "\r\nUploadURL=trv/Upload\r\nAuthenticateURL=trv/Login\r\n"
                     "TRVURL=trv/App\r\n[SETUP]\r\nConnectionType=WWW\r\nDUNName=\r\n" +
                     extra);
}

int AgentHarness::runMain() {
    try {
        RunSequence(run, {services, services, services, services}).Main();
        int code = fakes.windows.runEventLoop();
        if (code != agent_exit::kDone) return code;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    // Even an event loop that ends with kDone gives kUploadFailed when a failure was reported on
    // the way.
    return run.errors.failureReported() ? agent_exit::kUploadFailed : agent_exit::kDone;
}

std::vector<std::string> AgentHarness::callsWithout(const std::string& name) const {
    std::vector<std::string> out;
    std::copy_if(services.calls.begin(), services.calls.end(), std::back_inserter(out),
                 [&](const std::string& call) { return call != name; });
    return out;
}

}  // namespace trv::test
