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
// with the result returned here ("" for an empty answer).
std::optional<std::string> FetchDownloadList(RequestFrame& frame, const std::string& url,
                                             XmlDocument& list, DownloadTrail& trail) {
    // The answer's text goes when this returns: the document holds the records then.
    const std::string answer =
        frame.request("DownloadFiles-GetDownloadFiles-XMLHttp status error: ", "GET", url, "").text;
    trail.line("String Size - " + std::to_string(CharacterCount(answer)));
    if (answer.empty()) return "";

    trail.line("Obtain strResponseXML: " + trail.now());
    const bool parsed = list.loadXML(answer);
    trail.line("Error Reason - " + list.parseErrorReason());
    trail.line(std::string("blnRet = ") + (parsed ? "True" : "False"));
    if (!parsed) return std::string(kDownloadListFailure) + "\r\n\r\n" + answer;
    return std::nullopt;
}

// Makes each record of the download list (stored name, encoded text, description) the
// file it is stored as, and keeps what the report and the result need.
class DownloadedFiles {
  public:
    DownloadedFiles(const std::string& folder, const std::string& source, FileDecoder& decoder,
                    DownloadTrail& trail, TransferDisplay& display, std::string& currentFile)
        : folder_(folder),
          source_(source),
          decoder_(decoder),
          trail_(trail),
          display_(display),
          currentFile_(currentFile) {}

    ReceivedBatch::Received operator()(XmlNode& record) {
        std::vector<std::string> fields = RecordFields(record, 3, source_);
        const std::string& storedName = fields[0];
        currentFile_ = storedName;
        trail_.line("SQL FileName: " + storedName);
        trail_.line("FileName: " + LastPathComponent(storedName));
        const std::string fileName = StorableFileName(storedName, source_);
        display_.storing(fileName, ++count_, 0);
        const std::string encoded = WithCrLfLineBreaks(std::move(fields[1]));
        trail_.encoded(encoded);
        trail_.line("File Description: " + fields[2]);
        std::string path = PathInFolder(folder_, fileName);
        std::string bytes = decoder_.decodeBytes(encoded, path);
        descriptions_ += fields[2];
        descriptions_ += kCrLf;
        return {{std::move(path), std::move(bytes)}, storedName};
    }

    // The description of every file made, each ended by CR LF.
    const std::string& descriptions() const { return descriptions_; }

  private:
    const std::string& folder_;
    const std::string& source_;
    FileDecoder& decoder_;
    DownloadTrail& trail_;
    TransferDisplay& display_;
    std::string& currentFile_;
    std::string descriptions_;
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

std::string HttpServerExchange::DownloadFiles() {
    // The file being made when a failure comes, for the report.
    std::string currentFile;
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
                              trail, display, currentFile);
        ReceivedBatch batch(run_.platform.files);
        batch.addRecords(*list, std::ref(files));
        currentFile.clear();  // a failure of the store names its file itself
        const std::size_t count = batch.storeThenConfirm([&](const std::string& storedNames) {
            frame.request("DownloadFiles-MarkDownloads-XMLHttp status error: ", "POST",
                          run_.settings.MarkDownloadsURL, storedNames);
        });

        if (count == 0) return "";
        return std::to_string(count) + " items downloaded:" + std::string(kCrLf) +
               QuotedDescriptionLines(files.descriptions());
    } catch (const Failure& failure) {
        reportFailure("DownloadFiles-", failure, failure.description() + " - " + currentFile);
    }
}

}  // namespace trv::agent
