#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv::agent {

// The server's answer to an order upload.
struct UploadAnswer {
    std::string text;              // the answer text as received
    bool statusSuccessful = true;  // the status code was 2xx
    std::string statusLine;        // "500 Internal Server Error", for a report
};

// What fetching a list of files (acknowledgements, downloads) came to.
struct ListDownload {
    enum class Outcome {
        Nothing,  // nothing was waiting
        Stored,   // files were stored and the server told: `text` is the summary
        Failed,   // the list could not be taken: `text` tells why, and nothing was stored
    };
    Outcome outcome = Outcome::Nothing;
    std::string text;
    // The files of the list that could not be stored and stay on the server, one line each;
    // each is told once a run, so "" when none is new.
    std::string refused;
};

// The server exchanges. Each procedure reports its own failures (and ends the agent);
// none returns a failure to its caller.
class ServerExchange {
  public:
    virtual ~ServerExchange() = default;

    // The login answer, blanks at both ends removed.
    virtual std::string AuthenticateTRVLogin() = 0;
    // The dealer status answer without its first character.
    virtual std::string GetDealerStatus() = 0;
    // True while the server reports the dealer online.
    virtual bool GetOnlineStatus() = 0;
    // The order file paths named in the order list file.
    virtual std::vector<std::string> GetArrayOfFiles() = 0;
    // Sends the orders; the server's answer as received, and whether its status was 2xx.
    virtual UploadAnswer UploadOrders(const std::vector<std::string>& orderFiles) = 0;
    // Fetches the acknowledgements into the acknowledgement folder.
    virtual ListDownload DownloadAcks() = 0;
    // Fetches the downloads into the download folder.
    virtual ListDownload DownloadFiles() = 0;
};

// How the failure texts begin when a list could not be taken.
inline constexpr std::string_view kAckListFailure = "Acknowledgement download failure: ";
inline constexpr std::string_view kDownloadListFailure = "DownloadFiles download failure: ";

// Dialling and hanging up a dial-up connection.
class DialUp {
  public:
    virtual ~DialUp() = default;

    // Returns only with the connection up; a failure is reported and ends the agent.
    virtual void DialDUN() = 0;
    // Hangs up the connection this run dialled, if any; does nothing otherwise.
    virtual void HangupDUN() = 0;
};

// The polling loop on the hidden main window's timer.
class AckLoop {
  public:
    virtual ~AckLoop() = default;
    virtual void StartAckLoop() = 0;
};

// Opening the web application in the browser.
class WebApp {
  public:
    virtual ~WebApp() = default;
    virtual void LaunchTRV() = 0;
};

}  // namespace trv::agent
