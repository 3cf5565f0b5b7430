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

std::string HttpServerExchange::DownloadAcks() {
    try {
        std::unique_ptr<XmlDocument> document = createDocument();
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving acknowledgements from TRV");
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        std::string answer = frame
                                 .request("DownloadAcks-GetAcks-XMLHttp status error: ", "GET",
                                          run_.settings.AckDownloadURL, "")
                                 .text;
        if (answer.empty()) return "";
        if (!document->loadXML(answer))
            return "Acknowledgement download failure: \r\n\r\n" + answer;
        // The document holds the records now. Swapped, as assigning "" keeps the memory.
        std::string().swap(answer);

        const std::string& folder = run_.request.AckFolder;
        const std::string& source = run_.location.programTitle;
        // "&uuml;" stands for the character the ANSI code page holds at 252.
        const std::string uUmlaut = run_.platform.codec.toUtf8("\xFC");
        ReceivedBatch batch(run_.platform.files);
        int stored = 0;
        batch.addRecords(*document, [&](XmlNode& record) -> ReceivedBatch::Received {
            std::vector<std::string> fields = RecordFields(record, 2, source);
            const std::string& name = fields[0];
            const std::string fileName = StorableFileName(name, source);
            display.storing(fileName, ++stored, 0);
            const std::string contents =
                ReplaceIgnoringCase(WithCrLfLineBreaks(std::move(fields[1])), "&uuml;", uUmlaut);
            return {{PathInFolder(folder, fileName), run_.platform.codec.fromUtf8(contents)}, name};
        });
        // The purge deletes the server's copies.
        const std::size_t count = batch.storeThenConfirm([&](const std::string& storedNames) {
            frame.request("DownloadAcks-PurgeAcks-XMLHttp status error: ", "POST",
                          run_.settings.PurgeAcksURL, storedNames);
        });
        if (count == 0) return "";
        return std::to_string(count) + " acknowledgment file(s) downloaded.";
    } catch (const Failure& failure) {
        reportFailure("DownloadAcks-", failure, failure.description());
    }
}

}  // namespace trv::agent
