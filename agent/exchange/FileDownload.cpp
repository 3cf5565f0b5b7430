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

// The result's lines for one description: one quoted line per line of it that holds more
// than blanks.
std::string QuotedDescriptionLines(std::string_view description) {
    std::string quoted;
    for (std::string_view rest = description;;) {
        const std::size_t end = rest.find(kCrLf);
        const std::string_view line = rest.substr(0, end);
        if (line.find_first_not_of(' ') != std::string_view::npos) {
            quoted += '\'';
            quoted += line;
            quoted += '\'';
            quoted += kCrLf;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + kCrLf.size());
    }
    return quoted;
}

// Makes each record of the download list (stored name, encoded text, description) the file
// it is stored as, while the list arrives: the encoded text is decoded into the file's
// temporary as it comes. The records' entries of the trail wait until the list has proved
// one, as the entries before them say what only its end tells.
class DownloadedFiles final : public ListRecords {
  public:
    DownloadedFiles(AgentRun& run, DigestFactory& digests, FileDecoder* decoder,
                    TransferDisplay& display)
        : run_(run),
          decoder_(decoder),
          display_(display),
          batch_(run.platform.files, digests, run.request.DownloadFolder,
                 run.serviceAccount.DownloadFolderRule),
          entries_(run.platform.files, run.request.DownloadFolder) {}

    ReceivedBatch& batch() { return batch_; }
    DeferredLogEntries& entries() { return entries_; }

    void recordStarted() override {
        name_.clear();
        description_.clear();
        encoded_ = EncodedTextEntry();
        failure_.reset();
        decoding_.reset();
    }

    void fieldStarted(std::size_t index) override {
        field_ = index;
        if (index == 1) startFile();
    }

    void fieldText(std::string_view piece) override {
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
        decoding_.reset();
    }

    void recordEnded(std::size_t fields) override {
        if (fields < 3) {
            batch_.refuse(name_, MissingFields(fields, 3, run_.location.programTitle));
            return;
        }
        entries_.add("SQL FileName: " + name_ + std::string(kCrLf));
        entries_.add("FileName: " + LastPathComponent(name_) + std::string(kCrLf));
        entries_.add(encoded_.entry());
        entries_.add("File Description: " + description_ + std::string(kCrLf));
        if (!failure_ && !decoder_) return;  // the procedure fails once the list has proved one
        try {
            if (failure_) throw *failure_;
            batch_.keepFile(QuotedDescriptionLines(description_));
        } catch (const Failure& failure) {
            batch_.refuse(name_, failure);
        }
    }

  private:
    void startFile() {
        display_.storing(LastPathComponent(name_), ++started_, 0);
        if (!decoder_) return;
        try {
            const std::string path =
                batch_.startFile(name_, StorableFileName(name_, run_.location.programTitle));
            decoding_ = decoder_->startDecoding(batch_.sink(), path);
        } catch (const Failure& failure) {
            fail(failure);
        }
    }
    // The record's failure, told when it ends; nothing more is decoded.
    void fail(const Failure& failure) {
        if (!failure_) failure_ = failure;
        decoding_.reset();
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
    std::optional<Failure> failure_;
    std::unique_ptr<DecodingStream> decoding_;
};

}  // namespace

ListDownload HttpServerExchange::DownloadFiles() {
    using Outcome = ListDownload::Outcome;
    try {
        DownloadTrail trail(run_.errors, run_.platform.clock);
        // The decoder writes the files while the list arrives; one that cannot be created
        // fails the procedure once the list has proved one, as no file is made without it.
        std::unique_ptr<FileDecoder> decoder = backends_.decoders.create();
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving files from TRV");
        std::unique_ptr<DownloadedFiles> files;
        // The parser is obtained before the client.
        ListAnswer answer(
            backends_.xml,
            [&]() -> ListRecords& {
                files = std::make_unique<DownloadedFiles>(run_, backends_.digests, decoder.get(),
                                                          display);
                return *files;
            },
            run_.location.programTitle);
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        frame.request("DownloadFiles-GetDownloadFiles-XMLHttp status error: ", "GET",
                      run_.settings.FileDownloadURL, "", answer);
        trail.line("String Size - " + std::to_string(answer.characters()));
        if (answer.characters() == 0) return {};

        trail.line("Obtain strResponseXML: " + trail.now());
        const bool parsed = answer.finish();
        trail.line("Error Reason - " + answer.parseErrorReason());
        trail.line(std::string("blnRet = ") + (parsed ? "True" : "False"));
        if (!parsed) {
            return {Outcome::Failed, std::string(kDownloadListFailure) + "\r\n\r\n" + answer.text(),
                    ""};
        }

        if (!decoder) {
            throw Failure(error::kObjectRequired, run_.location.programTitle,
                          "Object required: no file decoder could be created");
        }
        trail.line("File Start: " + trail.now());
        files->entries().writeTo(run_.errors);
        ReceivedBatch::Outcome stored =
            files->batch().storeThenConfirm([&](const std::string& storedNames) {
                display.confirming();
                confirmStored(frame, "DownloadFiles-MarkDownloads-XMLHttp status error: ",
                              run_.settings.MarkDownloadsURL, storedNames, "the marking");
            });
        std::string refused = tellStoreOutcome("DownloadFiles-", stored);
        if (stored.files == 0) return {Outcome::Nothing, "", std::move(refused)};
        std::string result = std::to_string(stored.files) + " items downloaded:";
        result += kCrLf;
        result += stored.summaries;
        std::string().swap(stored.summaries);
        return {Outcome::Stored, std::move(result), std::move(refused)};
    } catch (const Failure& failure) {
        // A failure of one file refuses that file alone; what comes here is the list's or the
        // marking's, and names no file.
        reportFailure("DownloadFiles-", failure, failure.description() + " - ");
    }
}

}  // namespace trv::agent
