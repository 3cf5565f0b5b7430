#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ExchangePaths.h"
#include "GuessBudget.h"
#include "RefusalLogSummary.h"
#include "RequestHandler.h"
#include "RequestLog.h"
#include "ServiceAccount.h"
#include "TrvStore.h"

namespace trv::server {

inline constexpr std::string_view kDefaultServiceUser = "halvorne\\TRVUSER";

struct ServiceSettings {
    ExchangePaths paths;
    std::string serviceUser = std::string(kDefaultServiceUser);
    // The service account's passwords; two while a new one reaches the dealers' settings.
    std::vector<std::string> servicePasswords;
    // Queue an acknowledgement for every order received.
    bool queueOrderAcks = false;
    // Answer every upload with 500 and store nothing (to test how the agent copes).
    bool failUploads = false;
    // How long an upload's idempotency key is kept: a repeat within this time gets the first
    // answer and stores nothing.
    std::int64_t uploadKeySeconds = 7 * 24 * 60 * 60;
    // Close the connection without an answer after storing each of the first N uploads (to
    // test how the agent copes with an answer lost after the orders arrived).
    std::int64_t dropUploadAnswers = 0;
    // The most records one acknowledgement or download list answer carries; the agent asks
    // again on its next poll, so a long queue goes out in pieces of this size.
    std::size_t listRecords = 1000;
    // The most bytes of file contents one download list answer carries (one download always
    // goes, however large). In base64, with the list's markup, the largest bound still fits the
    // answer the agent takes by default (wire/AnswerLimit.h), and the default leaves room for a
    // larger download alone.
    static constexpr std::uint64_t kMostDownloadListBytes = std::uint64_t{180} << 20;
    std::uint64_t downloadListBytes = std::uint64_t{64} << 20;
    // The most names one purge or marking request may carry; a longer one is refused (413)
    // before the store is touched. Never below listRecords, or the agent could not confirm a
    // whole list answer.
    std::size_t maxConfirmedNames = 10000;
    // The request log's form.
    LogFormat logFormat = LogFormat::Text;
    // How many wrong dealer passwords and service-account logins a client may try.
    GuessBudgetSettings guesses;
};

// What a dealer password check came to.
enum class PasswordVerdict { Right, Wrong, OverBudget };

using LogSink = std::function<void(const std::string& line)>;

// The server's side of the agent's exchanges and the two browser pages. The agent's
// exchanges require the service account; the browser pages authenticate the dealer by the
// query instead, since a browser offers no service account.
class HttpService : public RequestHandler {
  public:
    HttpService(TrvStore& store, ServiceSettings settings, LogSink log);

    Admission admit(const HttpRequest& request) override;
    HttpAnswer answer(HttpRequest& request) override;
    void logExchange(const HttpRequest& request, const HttpAnswer& answer) override;
    void logTlsFailure(const std::string& peer, const std::string& reason) override;

    // Whether the request offers the service account, which the agent's exchanges carry.
    bool carriesServiceAccount(const HttpRequest& request) const;
    // Takes the service account's passwords anew (read again on a reload); requests already
    // admitted keep the answer they had.
    void replaceServicePasswords(std::vector<std::string> passwords);

  private:
    void handle(Exchange exchange, HttpRequest& request, HttpAnswer& response);
    void authenticate(const HttpRequest& request, HttpAnswer& response);
    void onlineStatus(const HttpRequest& request, HttpAnswer& response);
    void dealerStatus(const HttpRequest& request, HttpAnswer& response);
    // Takes the request's body: the order document is parsed where it stands.
    void upload(HttpRequest& request, HttpAnswer& response);
    // The answer to an upload whose key the store kept: the first answer again, or a refusal
    // when the key came with another document.
    void answerKeptUpload(const UploadResult& kept, HttpAnswer& response);
    void ackList(const HttpRequest& request, HttpAnswer& response);
    void purgeAcks(const HttpRequest& request, HttpAnswer& response);
    void downloadList(const HttpRequest& request, HttpAnswer& response);
    void markDownloads(const HttpRequest& request, HttpAnswer& response);
    void webApp(const HttpRequest& request, HttpAnswer& response);
    void webAppLogOff(const HttpRequest& request, HttpAnswer& response);
    void downloadComplete(const HttpRequest& request, HttpAnswer& response);

    void route(HttpRequest& request, HttpAnswer& response);
    // The service account check, within the client's budget of wrong ones.
    bool admitServiceAccount(const HttpRequest& request);
    // The dealer password check, within the client's budget on that channel.
    PasswordVerdict judgePassword(const HttpRequest& request, GuessChannel channel,
                                  const std::string& dealerId);
    // The dealer's stored identifier while the requesting client holds its session; empty
    // (and `response` set to the refusal) otherwise.
    std::optional<std::string> sessionDealer(const HttpRequest& request, HttpAnswer& response,
                                             std::string_view emptyRefusal);
    // Refuses a purge or marking request with too many names; true when it did.
    bool refuseLongNameList(const std::string& body, HttpAnswer& response) const;
    void logRequest(const HttpRequest& request, const HttpAnswer& response);

    TrvStore& store_;
    ServiceSettings settings_;
    mutable std::mutex accountMutex_;
    std::shared_ptr<const ServiceAccount> account_;
    LogSink log_;
    std::atomic<std::int64_t> answersToDrop_;
    GuessBudget guesses_;
    RefusalLogSummary serviceRefusals_;
};

}  // namespace trv::server
