// The login check and the two account status questions.

#include "AnswerText.h"
#include "HttpServerExchange.h"
#include "RequestFrame.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

std::string HttpServerExchange::AuthenticateTRVLogin() {
    try {
        RequestFrame frame(run_, backends_.http);
        HttpAnswer answer = frame.exchange("GET", run_.settings.AuthenticateURL, "");
        if (EqualsIgnoringCase(answer.reason, "OBJECT NOT FOUND")) {
            frame.logStatusEntry(
                "Error - Unable to connect to the TRV using your Internet connection - Please "
                "try again (If you continue getting this message, try using the TRV 800 modem "
                "dialup method).");
        } else if (!EqualsIgnoringCase(answer.reason, "OK")) {
            frame.logStatusEntry("AuthenticateTRVLogin-XMLHttp status error: " + answer.reason);
        }
        return TrimSpaces(answer.text);
    } catch (const Failure& failure) {
        // The report names the login address, but never with the dealer's password.
        reportFailure("AuthenticateTRVLogin-", failure,
                      failure.description() + "-" + run_.settings.AuthenticateURLForReports);
    }
}

std::string HttpServerExchange::GetDealerStatus() {
    try {
        RequestFrame frame(run_, backends_.http);
        return DropFirstCharacter(frame
                                      .request("GetDealerStatus-XMLHttp status error: ", "GET",
                                               run_.settings.DealerStatusURL, "")
                                      .text);
    } catch (const Failure& failure) {
        reportFailure("GetDealerStatus-", failure, failure.description());
    }
}

bool HttpServerExchange::GetOnlineStatus() {
    try {
        RequestFrame frame(run_, backends_.http);
        const std::string answer = frame
                                       .request("GetOnlineStatus-XMLHttp status error: ", "GET",
                                                run_.settings.OnlineStatusURL, "")
                                       .text;
        // An answer that is no Boolean reads as offline; it is the one exchange step whose
        // failure does not end the agent.
        return ReadBoolean(DropFirstCharacter(answer)).value_or(false);
    } catch (const Failure& failure) {
        // The polling loop must not tick again while the report is on the screen.
        run_.platform.windows.stopTimer();
        reportFailure("GetOnlineStatus-", failure, failure.description());
    }
}

}  // namespace trv::agent
