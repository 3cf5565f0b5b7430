#pragma once

#include <set>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "ReceivedBatch.h"
#include "RequestFrame.h"
#include "Services.h"
#include "platform/Digest.h"
#include "platform/FileDecoder.h"
#include "platform/HttpClient.h"
#include "platform/XmlDocument.h"

namespace trv::agent {

// Where the exchanges get their clients, documents, decoders and hashes; each procedure
// creates its own and releases them when it ends.
struct ExchangeBackends {
    HttpClientFactory& http;
    XmlDocumentFactory& xml;
    FileDecoderFactory& decoders;
    DigestFactory& digests;
};

// The agent's exchanges with the server over HTTP. Each procedure reports its own
// failures through the error report, which ends the agent.
class HttpServerExchange final : public ServerExchange {
  public:
    HttpServerExchange(AgentRun& run, ExchangeBackends backends) : run_(run), backends_(backends) {}

    std::string AuthenticateTRVLogin() override;
    std::string GetDealerStatus() override;
    bool GetOnlineStatus() override;
    std::vector<std::string> GetArrayOfFiles() override;
    UploadAnswer UploadOrders(const std::vector<std::string>& orderFiles) override;
    ListDownload DownloadAcks() override;
    ListDownload DownloadFiles() override;

  private:
    // The error path: the failure reported with `sourcePrefix` before its source; the
    // report ends the agent, so this never returns.
    [[noreturn]] void reportFailure(const std::string& sourcePrefix, const Failure& failure,
                                    const std::string& description);
    // Tells the server which files were stored (the purge, the marking). Throws a Failure
    // when it answers with a status outside 2xx: then nothing counts as confirmed.
    void confirmStored(RequestFrame& frame, std::string_view statusErrorTag, const std::string& url,
                       const std::string& names, std::string_view what);
    // Logs what a store of `source` renamed and refused, and gives the refusals the dealer
    // has not been told of in this run, one line each.
    std::string tellStoreOutcome(const std::string& sourcePrefix,
                                 const ReceivedBatch::Outcome& outcome);
    // The failure of a login check answered with a status other than 2xx.
    Failure loginStatusFailure(const HttpAnswer& answer) const;

    AgentRun& run_;
    ExchangeBackends backends_;
    std::set<std::string> refusalsTold_;  // "source|server name"
};

}  // namespace trv::agent
