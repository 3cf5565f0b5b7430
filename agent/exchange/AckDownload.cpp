// Fetching the acknowledgement files, storing them, and telling the server which were stored.

#include "AnswerText.h"
#include "HttpServerExchange.h"
#include "ReceivedBatch.h"
#include "ReceivedRecords.h"
#include "RequestFrame.h"
#include "ServerFileName.h"
#include "TransferDisplay.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

ListDownload HttpServerExchange::DownloadAcks() {
    using Outcome = ListDownload::Outcome;
    try {
        std::unique_ptr<XmlDocument> document = createDocument();
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving acknowledgements from TRV");
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        HttpAnswer list = frame.request("DownloadAcks-GetAcks-XMLHttp status error: ", "GET",
                                        run_.settings.AckDownloadURL, "");
        const std::string failure = std::string(kAckListFailure) + "\r\n\r\n";
        std::string answer = std::move(list.text);
        if (answer.empty()) return {};
        if (!document->loadXML(answer)) return {Outcome::Failed, failure + answer, ""};
        // The document holds the records now. Swapped, as assigning "" keeps the memory.
        std::string().swap(answer);

        const std::string& source = run_.location.programTitle;
        // "&uuml;" stands for the character the ANSI code page holds at 252.
        const std::string uUmlaut = run_.platform.codec.toUtf8("\xFC");
        ReceivedBatch batch(run_.platform.files, run_.request.AckFolder,
                            run_.serviceAccount.AckFolderRule);
        int shown = 0;
        batch.addRecords(*document, [&](XmlNode& record, ReceivedBatch::Received& received) {
            std::vector<std::string> fields = RecordFields(record, 2, source);
            received.serverName = fields[0];
            received.fileName = StorableFileName(fields[0], source);
            display.storing(received.fileName, ++shown, 0);
            const std::string contents =
                ReplaceIgnoringCase(WithCrLfLineBreaks(std::move(fields[1])), "&uuml;", uUmlaut);
            received.bytes = run_.platform.codec.fromUtf8(contents);
        });
        // The purge deletes the server's copies.
        const ReceivedBatch::Outcome stored =
            batch.storeThenConfirm([&](const std::string& storedNames) {
                display.confirming();
                confirmStored(frame, "DownloadAcks-PurgeAcks-XMLHttp status error: ",
                              run_.settings.PurgeAcksURL, storedNames, "the purge");
            });
        std::string refused = tellStoreOutcome("DownloadAcks-", stored);
        if (stored.files == 0) return {Outcome::Nothing, "", std::move(refused)};
        return {Outcome::Stored,
                std::to_string(stored.files) + " acknowledgment file(s) downloaded.",
                std::move(refused)};
    } catch (const Failure& failure) {
        reportFailure("DownloadAcks-", failure, failure.description());
    }
}

}  // namespace trv::agent
