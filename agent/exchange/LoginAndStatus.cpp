// The login check and the two account status questions.

#include "AnswerText.h"
#include "HttpServerExchange.h"
#include "RequestFrame.h"
#include "ServiceAccount.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

// How much of an error page a report quotes.
constexpr std::size_t kLongestQuotedAnswer = 200;

// What the server said, on one line: an error page's line breaks and indentation become
// single blanks, and a long page is cut.
std::string QuotedAnswer(std::string_view text) {
    std::string line;
    bool blank = false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ') {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return LimitedText(line, kLongestQuotedAnswer);
}

}  // namespace

// An answer with an error status is not the server's word on the dealer's login: a wrong
// address, a gateway, the server itself or its refusal of the service account stand behind
// it, and telling the dealer to type the password again helps nobody. It fails the login
// check like a transport failure; the one for the service account says who can mend it.
Failure HttpServerExchange::loginStatusFailure(const HttpAnswer& answer) const {
    std::string description = "The server answered " + std::to_string(answer.status);
    if (!answer.reason.empty()) description += " " + answer.reason;
    if (const std::string said = QuotedAnswer(answer.text); !said.empty()) {
        description += " (" + said + ")";
    }
    if (answer.status == 401) {
        const ServiceAccount& account = run_.serviceAccount;
        if (account.Password.empty()) {
            description += ". The server asks for the service account " + account.httpUserName() +
                           ", and no service account password is set up on this computer: "
                           "ask whoever installed TRV here to set it (the environment "
                           "variable " +
                           kServicePasswordVariable + ", or in section SERVICE of " + run_.iniPath +
                           " PasswordFile naming a file that only its owner can read, or "
                           "Password stored with trv-password)";
        } else {
            description += ". The server refused the service account " + account.httpUserName() +
                           ": the settings of this installation are at fault, not the dealer's "
                           "password; ask whoever installed TRV here to check User, Domain and "
                           "the service account password (section SERVICE of " +
                           run_.iniPath + ")";
        }
    }
    return Failure(error::kApplicationDefined + answer.status, run_.location.programTitle,
                   description);
}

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
        if (answer.status < 200 || answer.status > 299) throw loginStatusFailure(answer);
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
