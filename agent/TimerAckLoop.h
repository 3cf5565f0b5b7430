#pragma once

#include "AgentRun.h"
#include "BrowserWebApp.h"
#include "Services.h"

namespace trv::agent {

// The polling loop on the hidden main window's timer: each tick fetches acknowledgements
// (not in F5 runs) and downloaded files and asks whether the dealer is still online; the
// loop stops, hangs up and closes every window once the dealer is offline, or after the
// first tick of a run that was not asked to open the web application.
class TimerAckLoop final : public AckLoop {
  public:
    TimerAckLoop(AgentRun& run, ServerExchange& exchange, DialUp& dialUp, BrowserWebApp& webApp)
        : run_(run), exchange_(exchange), dialUp_(dialUp), webApp_(webApp) {}

    // Opens the hidden main window and starts its timer; the first tick comes one period
    // later. A period whose milliseconds do not fit 16 bits is an overflow failure.
    void StartAckLoop() override;

    // The negation of the server's online answer.
    bool DealerOffline();

    // One tick, as the timer runs it. A tick that falls due while an earlier one is still
    // running (inside its pauses or event passes) is skipped. The end of the program that
    // a tick reports is handed to the window toolkit, never thrown into its event loop.
    void tmrAckLoop_Timer();

  private:
    void tick();

    AgentRun& run_;
    ServerExchange& exchange_;
    DialUp& dialUp_;
    BrowserWebApp& webApp_;
    bool tickRunning_ = false;
};

}  // namespace trv::agent
