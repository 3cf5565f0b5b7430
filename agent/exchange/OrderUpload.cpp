// Reading the order list and sending the order files as one document.

#include "HttpServerExchange.h"
#include "IdempotencyKey.h"
#include "OrderDocument.h"
#include "RequestFrame.h"
#include "ServerFileName.h"
#include "TransferDisplay.h"
#include "base/Text.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

#include <set>

namespace trv::agent {

std::vector<std::string> HttpServerExchange::GetArrayOfFiles() {
    try {
        // The lines are joined with "*" and split again, so a line holding an asterisk
        // gives several entries.
        const std::string joined = run_.files.ReadTextFile(run_.request.OrderListFile, "*");
        if (joined.empty()) return {};
        // An order file listed twice would go twice in one upload: it goes once, where it
        // is first listed. Windows paths are one file whatever their letter case.
        std::vector<std::string> entries;
        std::set<std::string> listed;
        for (std::string& entry : SplitAll(joined, "*")) {
            const std::string key = kPathSeparator == '\\' ? ToUpperAscii(entry) : entry;
            if (listed.insert(key).second) entries.push_back(std::move(entry));
        }
        return entries;
    } catch (const Failure& failure) {
        reportFailure("GetArrayOfFiles-", failure, failure.description());
    }
}

UploadAnswer HttpServerExchange::UploadOrders(const std::vector<std::string>& orderFiles) {
    try {
        std::vector<OrderFileEntry> files;
        std::vector<std::string> names;
        files.reserve(orderFiles.size());
        names.reserve(orderFiles.size());
        for (const std::string& entry : orderFiles) {
            files.push_back({LastPathComponent(entry), entry});
            names.push_back(files.back().name);
        }
        // A repeat of an upload whose answer was lost carries the same key, so the server
        // can tell it from new orders. The key goes in the head, before the document, so the
        // files are read once for it (and for the document's length) before anything is sent:
        // a missing one stops the upload there. The document itself is produced again, a
        // file at a time, while it goes out.
        IdempotencyKey key(backends_.digests, run_.request.DealerID);
        OrderDocumentSource document(
            std::move(files),
            [this](const std::string& path) { return run_.files.ReadTextFile(path, kCrLf); },
            [&key](std::string_view bytes) { key.addDocumentBytes(bytes); },
            run_.location.programTitle);
        const RequestHeader headers[] = {{IdempotencyKey::kHeaderName, key.headerValue()}};

        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Sending orders to TRV");
        display.sendingFiles(std::move(names), document.fileStarts(), document.size());
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        HttpAnswer answer = frame.request("UploadOrders-XMLHttp status error: ", "POST",
                                          run_.settings.UploadURL, document, headers);
        display.allSent();
        const bool successful = answer.successful();
        std::string statusLine = answer.statusLine();
        return {std::move(answer.text), successful, std::move(statusLine)};
    } catch (const Failure& failure) {
        reportFailure("UploadOrders-", failure, failure.description());
    }
}

}  // namespace trv::agent
