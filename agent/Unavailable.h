#pragma once

#include "AgentRun.h"
#include "Services.h"

namespace trv {

// Stand-ins for the parts of the agent this build does not have yet. Each reports that
// the part is missing, as a failure of the procedure that was called, and ends the run.
class UnavailableServices final : public ServerExchange,
                                  public DialUp,
                                  public AckLoop,
                                  public WebApp {
  public:
    explicit UnavailableServices(AgentRun& run) : run_(run) {}

    std::string AuthenticateTRVLogin() override;
    std::string GetDealerStatus() override { return fail("GetDealerStatus"), ""; }
    bool GetOnlineStatus() override { return fail("GetOnlineStatus"), false; }
    std::vector<std::string> GetArrayOfFiles() override {
        fail("GetArrayOfFiles");
        return {};
    }
    UploadAnswer UploadOrders(const std::vector<std::string>&) override {
        return fail("UploadOrders"), UploadAnswer{};
    }
    std::string DownloadAcks() override { return fail("DownloadAcks"), ""; }
    std::string DownloadFiles() override { return fail("DownloadFiles"), ""; }
    void DialDUN() override;
    void HangupDUN() override {}
    void StartAckLoop() override { fail("StartAckLoop"); }
    void LaunchTRV() override { fail("LaunchTRV"); }

  private:
    void fail(const std::string& procedure, const std::string& detail = "");

    AgentRun& run_;
};

}  // namespace trv
