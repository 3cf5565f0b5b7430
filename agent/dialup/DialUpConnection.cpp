#include "DialUpConnection.h"

#include <algorithm>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr const char* kBusyLineAdvice =
    "Please note:  The line may be busy.  Please try again later.  You may also want to try "
    "restarting your modem.";

// Between status queries after a hang-up the thread sleeps this long, so the wait neither
// spins nor lets window events in.
constexpr std::chrono::milliseconds kHangupPollInterval{20};

// "1060, 1052 and 816": the dial structure sizes this build tries.
std::string TriedDialParamsSizes() {
    std::string text;
    const auto& layouts = ras::kDialParamsLayouts;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (i > 0) text += i + 1 == layouts.size() ? " and " : ", ";
        text += std::to_string(layouts[i].size);
    }
    return text;
}

}  // namespace

void DialUpConnection::DialDUN() {
    try {
        AgentSettings& settings = run_.settings;
        if (settings.DUNName.empty()) {
            CreateDUNEntry();
            settings.ConnectionType = "RAS";
            settings.DUNName = kServiceEntryName;
            WriteDUNSetup();
        }

        ras::Buffer structure;
        bool built = false;
        if (EqualsIgnoringCase(settings.ConnectionType, "RAS")) {
            run_.progress.ShowProgressStep(2);
            const ServiceAccount& account = run_.serviceAccount;
            DialParams params;
            params.entryName = settings.DUNName;
            params.userName = account.User;
            params.password = account.Password;
            params.domain = account.Domain;
            built = BuildDialParams(params, structure);
        } else if (EqualsIgnoringCase(settings.ConnectionType, "ISP")) {
            run_.progress.ShowProgressStep(3);
            bool passwordSaved = false;
            // The dealer's entry dials with what is stored with it; a refusal here shows
            // up as the dial's own failure.
            GetDialParams(structure, "", settings.DUNName, passwordSaved);
            built = !structure.empty();
        }
        run_.progress.ShowProgressStep(4);
        if (!built) {
            throw Failure(ras::kInvalidSize, "BuildDialParams",
                          "The dial-up service accepted none of the dial parameter structures (" +
                              TriedDialParamsSizes() + " bytes); nothing was dialled.");
        }

        const std::uint32_t result = service_.RasDialA("", structure, hRasConn_);
        // The structure holds the password in the clear: it goes as soon as it is used.
        std::fill(structure.begin(), structure.end(), std::uint8_t{0});
        if (result == ras::kSuccess) return;

        HangupDUN();
        const auto code = static_cast<std::int32_t>(result);
        run_.errors.ReportError(
            code, "DialDUN",
            "Error in connecting: " + RASErrorText(code) + "\r\n\r\n" + kBusyLineAdvice, kShow,
            kEnd);
    } catch (const Failure& failure) {
        run_.errors.ReportError(failure.number(), "DialDUN-" + failure.source(),
                                failure.description(), kShow, kEnd);
    }
}

void DialUpConnection::HangupDUN() {
    if (hRasConn_ == 0) return;
    // Nothing here may fail its caller: the report that called it must still be made.
    try {
        service_.RasHangUpA(hRasConn_);
    } catch (const std::exception&) {
    }
    Clock& clock = run_.platform.clock;
    const auto deadline = clock.now() + kHangupWait;
    for (;;) {
        std::uint32_t status = ras::kSuccess;
        try {
            status = GetConnectStatus(hRasConn_);
        } catch (const std::exception&) {
        }
        if (status == ras::kInvalidHandle) return;
        if (clock.now() >= deadline) break;
        clock.sleepFor(kHangupPollInterval);
    }
    // A service that never lets the connection go must not keep the agent from ending.
    try {
        run_.errors.WriteLogEntry("\r\nHang-up at " + clock.localDateTimeText() +
                                  "\r\nThe dial-up service still knew connection " +
                                  std::to_string(hRasConn_) + " " +
                                  std::to_string(kHangupWait.count()) +
                                  " seconds after it was hung up; the agent stopped waiting.\r\n");
    } catch (const std::exception&) {
    }
}

std::uint32_t DialUpConnection::GetConnectStatus(RasHandle handle) {
    std::uint32_t result = ras::kInvalidSize;
    for (const auto& layout : ras::kConnStatusLayouts) {
        ras::Buffer status(layout.size, 0);
        ras::PutSize(status, layout.size);
        result = service_.RasGetConnectStatusA(handle, status);
        if (result != ras::kInvalidSize) break;
    }
    return result;
}

}  // namespace trv::agent
