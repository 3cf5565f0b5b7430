// Parcelon: the transfer agent the dealer's business program starts for one piece of work.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <iostream>
#include <memory>
#include <string>

#include "AgentRun.h"
#include "ErrorReport.h"
#include "PollingLoop.h"
#include "RunSequence.h"
#include "WebApplication.h"
#include "dialup/DialUpConnection.h"
#include "exchange/HttpServerExchange.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "platform/ProgramStart.h"
#include "program/ProgramPlatform.h"

namespace {

constexpr const char* kProgramTitle = "Parcelon";

int runAgent(int argc, char** argv) {
    using namespace trv;
    ProgramPlatform program(argv[0], kProgramTitle, std::cout);
    Platform& platform = program.platform();
    AgentRun run(platform, {ProgramFolder(argv[0]), kProgramTitle, CommandArguments(argc, argv),
                            CommandWords(argc, argv), [argc, argv](const CommandTextSpot& spot) {
                                HideCommandText(argc, argv, spot);
                            }});

    auto httpClients = MakeHttpClientFactory();
    auto xmlDocuments = MakeXmlDocumentFactory();
    auto fileDecoders = MakeFileDecoderFactory(program.files());
    auto digests = MakeDigestFactory();
    HttpServerExchange exchange(run, {*httpClients, *xmlDocuments, *fileDecoders, *digests});
    // The system's dial-up service; on Linux the simulator, whose files live beside the
    // agent unless TRV_RASSIM_DIR names another folder.
    auto systemMessages = MakeSystemMessages();
    auto dialUpService = MakeDialUpService(program.files(), program.system(),
                                           run.location.programFolder + "/rassim");
    DialUpConnection dialUp(run, *dialUpService, *systemMessages);
    run.errors.attachDialUp(dialUp);
    WebApplication webApp(run);
    PollingLoop ackLoop(run, exchange, dialUp, webApp);

    try {
        RunSequence(run, {exchange, dialUp, ackLoop, webApp}).Main();
        int code = platform.windows.runEventLoop();
        if (code != exit_code::kDone) return code;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return run.errors.failureReported() ? exit_code::kUploadFailed : exit_code::kDone;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The transcript's lines end in LF alone, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        return runAgent(argc, argv);
    } catch (const std::exception& failure) {
        // Only reached when the platform itself cannot be set up (no display to show
        // windows on, an unknown code page).
        std::cerr << kProgramTitle << ": " << failure.what() << '\n';
        return trv::exit_code::kFailureReported;
    }
}
