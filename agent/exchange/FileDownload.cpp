// Fetching the dealer's downloads, decoding them into the download folder, and telling the
// server which were stored. Leaves a trail of diagnostic entries in the log.

#include "AnswerText.h"
#include "HttpServerExchange.h"
#include "ReceivedRecords.h"
#include "RequestFrame.h"
#include "ServerFileName.h"
#include "common/Text.h"
#include "platform/Failure.h"

namespace trv {
namespace {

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
    // The file being stored when a failure comes, for the report.
    std::string currentFile;
    try {
        auto log = [&](std::string entry) {
            entry += kCrLf;
            run_.errors.WriteLogEntry(entry);
        };
        auto now = [&] { return run_.platform.clock.localDateTimeText(); };

        std::unique_ptr<XmlDocument> document = createDocument();
        RequestFrame frame(run_, backends_.http);
        std::string answer =
            frame
                .request("DownloadFiles-GetDownloadFiles-XMLHttp status error: ", "GET",
                         run_.settings.FileDownloadURL, "")
                .text;
        log("String Size - " + std::to_string(CharacterCount(answer)));
        if (answer.empty()) return "";

        log("Obtain strResponseXML: " + now());
        const bool parsed = document->loadXML(answer);
        log("Error Reason - " + document->parseErrorReason());
        log(std::string("blnRet = ") + (parsed ? "True" : "False"));
        if (!parsed) return std::string(kDownloadListFailure) + "\r\n\r\n" + answer;
        // The document holds the records now; the answer's text is not needed again. Swapped
        // out, as assigning "" would keep its memory.
        std::string().swap(answer);

        std::unique_ptr<FileDecoder> decoder = backends_.decoders.create();
        if (!decoder) {
            throw Failure(error::kObjectRequired, run_.location.programTitle,
                          "Object required: no file decoder could be created");
        }
        const std::string& folder = run_.request.DownloadFolder;
        const std::string& source = run_.location.programTitle;
        log("File Start: " + now());
        std::string storedNames;
        std::string descriptions;
        std::vector<FileToWrite> received;
        try {
            for (const auto& record : RecordsOf(*document)) {
                std::vector<std::string> fields = RecordFields(*record, 3, source);
                const std::string& storedName = fields[0];
                currentFile = storedName;
                log("SQL FileName: " + storedName);
                log("FileName: " + LastPathComponent(storedName));
                const std::string fileName = StorableFileName(storedName, source);
                const std::string encoded = WithCrLfLineBreaks(std::move(fields[1]));
                run_.errors.WriteLogEntry({"Encoded: ", encoded, kCrLf});
                log("File Description: " + fields[2]);
                std::string path = PathInFolder(folder, fileName);
                std::string bytes = decoder->decodeBytes(encoded, path);
                received.push_back({std::move(path), std::move(bytes)});
                storedNames += storedName;
                storedNames += kCrLf;
                descriptions += fields[2];
                descriptions += kCrLf;
            }
        } catch (const Failure&) {
            // The files before the one that failed are stored all the same.
            run_.platform.files.writeFilesDurably(received);
            throw;
        }
        // Durably in place, with one flush for them all, before the server hears of them. A
        // failure of the store names its file itself.
        currentFile.clear();
        run_.platform.files.writeFilesDurably(received);
        const std::size_t count = received.size();

        frame.request("DownloadFiles-MarkDownloads-XMLHttp status error: ", "POST",
                      run_.settings.MarkDownloadsURL, storedNames);
        if (count == 0) return "";
        return std::to_string(count) + " items downloaded:" + std::string(kCrLf) +
               QuotedDescriptionLines(descriptions);
    } catch (const Failure& failure) {
        reportFailure("DownloadFiles-", failure, failure.description() + " - " + currentFile);
    }
}

}  // namespace trv
