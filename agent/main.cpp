// Parcelon: the transfer agent the dealer's business program starts for one piece of work.

#include "AgentRun.h"
#include "BrowserWebApp.h"
#include "DealerStop.h"
#include "ErrorReport.h"
#include "RunSequence.h"
#include "TimerAckLoop.h"
#include "common/ProgramMain.h"
#include "dialup/DialUpConnection.h"
#include "exchange/HttpServerExchange.h"
#include "platform/Failure.h"
#include "platform/ProgramStart.h"

namespace {

constexpr const char* kUsage =
    R"(usage: Parcelon /f F5|F8|F10 /d DEALER /p PASSWORD [/l ORDERLIST] [/a ACKFOLDER]
                [/u DOWNLOADFOLDER] [/s MARKERFILE] [/o Y|N]
       Parcelon --version | --help

  /f  the work: F10 sends the orders of the order list, F8 fetches acknowledgements, F5
      opens the web application; then each polls for acknowledgements (not F5) and
      downloads until the server says the dealer is offline
  /d  the dealer identifier          /p  the dealer's password
  /l  the order list file            /a  the acknowledgements folder
  /u  the downloads folder           /s  the marker file deleted after a good upload
  /o  Y opens the web application; N polls once

Settings: Parcelon.ini beside the program. Log: Parcelon.log beside the program.
TRV_UI=headless opens no window and writes every window action to standard output.
Exit codes: 0 the work was done, or the server refused it; 1 a failure was reported and
ended the run; 2 the order upload failed and was reported, the run went on; 3 the dealer
stopped the run from its window.
)";

int RunAgent(trv::ProgramPlatform& program, int argc, char** argv) {
    using namespace trv;
    using namespace trv::agent;
    Platform& platform = program.platform();
    AgentRun run(platform, {ProgramFolder(argv[0]), program.title(), CommandArguments(argc, argv),
                            CommandWords(argc, argv), [argc, argv](const CommandTextSpot& spot) {
                                HideCommandText(argc, argv, spot);
                            }});

    program.tellTranscriptDropsTo(
        [&run](const std::string& text) { run.errors.WriteLogEntry(text + "\r\n"); });

    HttpServerExchange exchange(run, {program.httpClients(), program.xmlDocuments(),
                                      program.fileDecoders(), program.digests()});
    DialUpConnection dialUp(run, program.dialUpService(), program.systemMessages());
    run.errors.attachDialUp(dialUp);
    BrowserWebApp webApp(run);
    TimerAckLoop ackLoop(run, exchange, dialUp, webApp);
    DealerStop stop(run, dialUp);

    RunSequence(run, {exchange, dialUp, ackLoop, webApp}).Main();
    if (int code = platform.windows.runEventLoop(); code != agent_exit::kDone) return code;
    return run.errors.failureReported() ? agent_exit::kUploadFailed : agent_exit::kDone;
}

}  // namespace

int main(int argc, char** argv) {
    return trv::RunProgram({"Parcelon", kUsage, trv::agent::agent_exit::kDone,
                            trv::agent::agent_exit::kFailureReported},
                           argc, argv, [argc, argv](trv::ProgramPlatform& program) {
                               return RunAgent(program, argc, argv);
                           });
}
