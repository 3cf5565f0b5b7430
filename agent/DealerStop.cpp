#include "DealerStop.h"

#include "ErrorReport.h"

namespace trv::agent {

DealerStop::DealerStop(AgentRun& run, DialUp& dialUp) : run_(run), dialUp_(dialUp) {
    run_.platform.windows.onCloseByUser([this] { askAndStop(); });
}

DealerStop::~DealerStop() {
    run_.platform.windows.onCloseByUser(nullptr);
}

void DealerStop::askAndStop() {
    WindowToolkit& windows = run_.platform.windows;
    if (!windows.askYesNo(kQuestion, "TRV")) return;
    dialUp_.HangupDUN();
    run_.errors.WriteLogEntry("\r\nStopped by the dealer at " +
                              run_.platform.clock.localDateTimeText() + "\r\n");
    windows.endProgram(agent_exit::kStoppedByDealer);
}

}  // namespace trv::agent
