// Fetching the dealer's downloads, decoding them into the download folder, and telling the
// server which were stored. Leaves a trail of diagnostic entries in the log.

#include <memory>
#include <optional>

#include "AnswerText.h"
#include "DeferredLogEntries.h"
#include "EncodedTextEntry.h"
#include "HttpServerExchange.h"
#include "ListAnswer.h"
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
    std::string now() const { return clock_.localDateTimeText(); }

  private:
    ErrorReport& log_;
    Clock& clock_;
};

// Makes each record of the download list (stored name, encoded text, description) the file
// it is stored as, while the list arrives: the encoded text is decoded into the file's
// temporary as it comes. The records' entries of the trail wait until the list has proved
// one, as the entries before them say what only its end tells; and what the report and the
// result need is kept.
class DownloadedFiles final : public ListRecords {
  public:
    DownloadedFiles(AgentRun& run, FileDecoder* decoder, TransferDisplay& display)
        : run_(run),
          decoder_(decoder),
          display_(display),
          batch_(run.platform.files),
          entries_(run.platform.files, run.request.DownloadFolder) {}

    ReceivedBatch& batch() { return batch_; }
    DeferredLogEntries& entries() { return entries_; }
    // The description of every file made, each ended by CR LF.
    const std::string& descriptions() const { return descriptions_; }
    // The stored name of the record a refusal came from, for the report.
    const std::string& refusedFile() const { return refusedFile_; }

    void recordStarted() override {
        name_.clear();
        description_.clear();
        encoded_ = EncodedTextEntry();
        nameRefusal_.reset();
        fileFailure_.reset();
        decoding_.reset();
    }

    void fieldStarted(std::size_t index) override {
        field_ = index;
        if (index == 1 && !batch_.refused() && decoder_) startFile();
    }

    void fieldText(std::string_view piece) override {
        if (batch_.refused()) return;
        if (field_ == 0) name_.append(piece);
        if (field_ == 2) description_.append(piece);
        if (field_ != 1) return;
        encoded_.add(piece);
        if (!decoding_) return;
        try {
            decoding_->add(piece);
        } catch (const Failure& failure) {
            fail(failure);
        }
    }

    void fieldEnded() override {
        if (field_ != 1 || !decoding_) return;
        try {
            decoding_->finish();
        } catch (const Failure& failure) {
            fail(failure);
        }
    }

    // A record's failure comes in the order the record is read: its fields first, then its
    // name (after the name's entries), then its file (after all four).
    void recordEnded(std::size_t fields) override {
        if (batch_.refused()) return;
        if (fields < 3) {
            refuse(MissingFields(fields, 3, run_.location.programTitle));
            return;
        }
        lastName_ = name_;
        entries_.add("SQL FileName: " + name_ + std::string(kCrLf));
        entries_.add("FileName: " + LastPathComponent(name_) + std::string(kCrLf));
        if (nameRefusal_) {
            refuse(*nameRefusal_);
            return;
        }
        entries_.add(encoded_.entry());
        entries_.add("File Description: " + description_ + std::string(kCrLf));
        if (fileFailure_) {
            refuse(*fileFailure_);
            return;
        }
        if (!decoder_) return;  // refused once the list has proved one
        try {
            batch_.keepFile(name_);  // the file's last bytes go to the disk here
        } catch (const Failure& failure) {
            refuse(failure);
            return;
        }
        descriptions_ += description_;
        descriptions_ += kCrLf;
    }

  private:
    void startFile() {
        const std::string& source = run_.location.programTitle;
        std::string fileName;
        try {
            fileName = StorableFileName(name_, source);
        } catch (const Failure& failure) {
            nameRefusal_ = failure;
            return;
        }
        const std::string path = PathInFolder(run_.request.DownloadFolder, fileName);
        try {
            display_.storing(fileName, ++started_, 0);
            batch_.startFile(path);
            decoding_ = decoder_->startDecoding(batch_.files(), path);
        } catch (const Failure& failure) {
            fail(failure);
        }
    }
    // The file's failure, told when the record ends; nothing more is decoded.
    void fail(const Failure& failure) {
        if (!fileFailure_) fileFailure_ = failure;
        decoding_.reset();
    }
    void refuse(const Failure& failure) {
        refusedFile_ = lastName_;
        batch_.refuse(failure);
    }

    AgentRun& run_;
    FileDecoder* decoder_;
    TransferDisplay& display_;
    int started_ = 0;  // files begun, for the display
    ReceivedBatch batch_;
    DeferredLogEntries entries_;
    std::size_t field_ = 0;
    std::string name_;
    std::string description_;
    EncodedTextEntry encoded_;
    std::optional<Failure> nameRefusal_;
    std::optional<Failure> fileFailure_;
    std::unique_ptr<DecodingStream> decoding_;
    std::string lastName_;  // of the last record whose name was read
    std::string refusedFile_;
    std::string descriptions_;
};

// The result's lines: one quoted line per description line that holds more than blanks.
// Walked line by line, as a list of many files has as many lines.
std::string QuotedDescriptionLines(std::string_view descriptions) {
    std::string quoted;
    // The last line, after the final CR LF, is always empty and dropped.
    for (std::size_t end = descriptions.find(kCrLf); end != std::string_view::npos;
         end = descriptions.find(kCrLf)) {
        const std::string_view line = descriptions.substr(0, end);
        descriptions.remove_prefix(end + kCrLf.size());
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        quoted += '\'';
        quoted += line;
        quoted += '\'';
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
        // The decoder writes the files while the list arrives; one that cannot be created
        // fails the procedure once the list has proved one, as no file is made without it.
        std::unique_ptr<FileDecoder> decoder = backends_.decoders.create();
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving files from TRV");
        std::unique_ptr<DownloadedFiles> files;
        ListAnswer answer(
            backends_.xml,
            [&]() -> ListRecords& {
                files = std::make_unique<DownloadedFiles>(run_, decoder.get(), display);
                return *files;
            },
            run_.location.programTitle);
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        frame.request("DownloadFiles-GetDownloadFiles-XMLHttp status error: ", "GET",
                      run_.settings.FileDownloadURL, "", answer);
        trail.line("String Size - " + std::to_string(answer.characters()));
        if (answer.characters() == 0) return "";

        trail.line("Obtain strResponseXML: " + trail.now());
        const bool parsed = answer.finish();
        trail.line("Error Reason - " + answer.parseErrorReason());
        trail.line(std::string("blnRet = ") + (parsed ? "True" : "False"));
        if (!parsed) return std::string(kDownloadListFailure) + "\r\n\r\n" + answer.text();

        if (!decoder) {
            throw Failure(error::kObjectRequired, run_.location.programTitle,
                          "Object required: no file decoder could be created");
        }
        trail.line("File Start: " + trail.now());
        files->entries().writeTo(run_.errors);
        // A refused record names its file; a failure of the store names its file itself.
        currentFile = files->refusedFile();
        const std::size_t count = files->batch().storeThenConfirm([&](const std::string& names) {
            frame.request("DownloadFiles-MarkDownloads-XMLHttp status error: ", "POST",
                          run_.settings.MarkDownloadsURL, names);
        });

        if (count == 0) return "";
        return std::to_string(count) + " items downloaded:" + std::string(kCrLf) +
               QuotedDescriptionLines(files->descriptions());
    } catch (const Failure& failure) {
        reportFailure("DownloadFiles-", failure, failure.description() + " - " + currentFile);
    }
}

}  // namespace trv::agent
