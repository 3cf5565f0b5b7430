#include "HttpServerExchange.h"

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

void HttpServerExchange::reportFailure(const std::string& sourcePrefix, const Failure& failure,
                                       const std::string& description) {
    run_.errors.ReportError(failure.number(), sourcePrefix + failure.source(), description, kShow,
                            kEnd);
    // ReportError with "end" set does not return; should that ever change, the procedure
    // still must not go on.
    throw ProgramEnd{agent_exit::kFailureReported};
}

void HttpServerExchange::confirmStored(RequestFrame& frame, std::string_view statusErrorTag,
                                       const std::string& url, const std::string& names,
                                       std::string_view what) {
    const HttpAnswer answer = frame.request(statusErrorTag, "POST", url, names);
    if (answer.successful()) return;
    throw Failure(error::kApplicationDefined, run_.location.programTitle,
                  "The server answered " + std::string(what) + " with " + answer.statusLine() +
                      "; the files stay stored and the server keeps them for the next poll");
}

std::string HttpServerExchange::tellStoreOutcome(const std::string& sourcePrefix,
                                                 const ReceivedBatch::Outcome& outcome) {
    for (const ReceivedBatch::Renaming& renaming : outcome.renamed) {
        run_.errors.WriteLogEntry({"The server's file \"", renaming.serverName,
                                   "\" is stored as \"", renaming.storedAs, "\": ", renaming.why,
                                   kCrLf});
    }
    std::string notice;
    for (const ReceivedBatch::Refusal& refusal : outcome.refused) {
        if (!refusalsTold_.insert(sourcePrefix + "|" + refusal.serverName).second) continue;
        const std::string line =
            "The server's file \"" + refusal.serverName +
            "\" was not stored and stays on the server: " + refusal.why.description();
        run_.errors.WriteLogEntry(ErrorReport::composeReport(
            run_.platform.clock.localDateTimeText(), refusal.why.number(),
            sourcePrefix + refusal.why.source(), line));
        notice += line;
        notice += kCrLf;
    }
    return notice;
}

}  // namespace trv::agent
