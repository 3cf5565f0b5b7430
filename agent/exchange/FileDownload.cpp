// Fetching the dealer's downloads, decoding them into the download folder, and telling the
// server which were stored. Leaves a trail of diagnostic entries in the log.

#include <optional>

#include "AnswerText.h"
#include "EncodedTextEntry.h"
#include "HttpServerExchange.h"
#include "ReceivedBatch.h"
#include "ReceivedRecords.h"
#include "RequestFrame.h"
#include "ServerFileName.h"
#include "TransferDisplay.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

// The diagnostic entries the downloads leave in the log, one line each.
class DownloadTrail {
  public:
    DownloadTrail(ErrorReport& log, Clock& clock) : log_(log), clock_(clock) {}

    void line(std::string entry) {
        entry += kCrLf;
        log_.WriteLogEntry(entry);
    }
    // A file's encoded text, which may be large: its start and its length.
    void encoded(const std::string& text) {
        EncodedTextEntry entry;
        entry.add(text);
        log_.WriteLogEntry(entry.entry());
    }
    std::string now() const { return clock_.localDateTimeText(); }

  private:
    ErrorReport& log_;
    Clock& clock_;
};

// Fetches the download list into `list`. An answer that is no list ends the procedure
// with the result returned here (nothing waiting for an empty answer).
std::optional<ListDownload> FetchDownloadList(RequestFrame& frame, const std::string& url,
                                              XmlDocument& list, DownloadTrail& trail) {
    using Outcome = ListDownload::Outcome;
    // The answer's text goes when this returns: the document holds the records then.
    HttpAnswer answer =
        frame.request("DownloadFiles-GetDownloadFiles-XMLHttp status error: ", "GET", url, "");
    trail.line("String Size - " + std::to_string(CharacterCount(answer.text)));
    const std::string failure = std::string(kDownloadListFailure) + "\r\n\r\n";
    if (answer.text.empty()) return ListDownload{};

    trail.line("Obtain strResponseXML: " + trail.now());
    const bool parsed = list.loadXML(answer.text);
    trail.line("Error Reason - " + list.parseErrorReason());
    trail.line(std::string("blnRet = ") + (parsed ? "True" : "False"));
    if (!parsed) return ListDownload{Outcome::Failed, failure + answer.text, ""};
    return std::nullopt;
}

// Makes each record of the download list (stored name, encoded text, description) the
// file it is stored as.
class DownloadedFiles {
  public:
    DownloadedFiles(const std::string& folder, const std::string& source, FileDecoder& decoder,
                    DownloadTrail& trail, TransferDisplay& display)
        : folder_(folder), source_(source), decoder_(decoder), trail_(trail), display_(display) {}

    void operator()(XmlNode& record, ReceivedBatch::Received& received) {
        std::vector<std::string> fields = RecordFields(record, 3, source_);
        received.serverName = fields[0];
        trail_.line("SQL FileName: " + received.serverName);
        trail_.line("FileName: " + LastPathComponent(received.serverName));
        display_.storing(LastPathComponent(received.serverName), ++count_, 0);
        const std::string encoded = WithCrLfLineBreaks(std::move(fields[1]));
        trail_.encoded(encoded);
        trail_.line("File Description: " + fields[2]);
        received.fileName = StorableFileName(received.serverName, source_);
        received.bytes = decoder_.decodeBytes(encoded, PathInFolder(folder_, received.fileName));
        received.description = std::move(fields[2]);
    }

  private:
    const std::string& folder_;
    const std::string& source_;
    FileDecoder& decoder_;
    DownloadTrail& trail_;
    TransferDisplay& display_;
    int count_ = 0;
};

// The result's lines: one quoted line per description line that holds more than blanks.
std::string QuotedDescriptionLines(const std::string& descriptions) {
    std::vector<std::string> lines = SplitAll(descriptions, kCrLf);
    lines.pop_back();  // the empty piece after the final CR LF
    std::string quoted;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        quoted += "'" + line + "'";
        quoted += kCrLf;
    }
    return quoted;
}

}  // namespace

ListDownload HttpServerExchange::DownloadFiles() {
    try {
        DownloadTrail trail(run_.errors, run_.platform.clock);
        std::unique_ptr<XmlDocument> list = createDocument();
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving files from TRV");
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        if (auto result = FetchDownloadList(frame, run_.settings.FileDownloadURL, *list, trail)) {
            return *result;
        }

        std::unique_ptr<FileDecoder> decoder = backends_.decoders.create();
        if (!decoder) {
            throw Failure(error::kObjectRequired, run_.location.programTitle,
                          "Object required: no file decoder could be created");
        }
        trail.line("File Start: " + trail.now());
        DownloadedFiles files(run_.request.DownloadFolder, run_.location.programTitle, *decoder,
                              trail, display);
        ReceivedBatch batch(run_.platform.files, run_.request.DownloadFolder,
                            run_.serviceAccount.DownloadFolderRule);
        batch.addRecords(*list, std::ref(files));
        const ReceivedBatch::Outcome stored =
            batch.storeThenConfirm([&](const std::string& storedNames) {
                display.confirming();
                confirmStored(frame, "DownloadFiles-MarkDownloads-XMLHttp status error: ",
                              run_.settings.MarkDownloadsURL, storedNames, "the marking");
            });
        std::string refused = tellStoreOutcome("DownloadFiles-", stored);
        if (stored.files == 0) return {ListDownload::Outcome::Nothing, "", std::move(refused)};
        return {ListDownload::Outcome::Stored,
                std::to_string(stored.files) + " items downloaded:" + std::string(kCrLf) +
                    QuotedDescriptionLines(stored.descriptions),
                std::move(refused)};
    } catch (const Failure& failure) {
        // A failure of one file refuses that file alone; what comes here is the list's or the
        // marking's, and names no file.
        reportFailure("DownloadFiles-", failure, failure.description() + " - ");
    }
}

}  // namespace trv::agent
