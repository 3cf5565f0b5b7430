// Fetching the acknowledgement files, storing them, and telling the server which were stored.

#include <memory>

#include "AnswerText.h"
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

// Makes each record of the acknowledgement list (name, contents) its file while the list
// arrives. An acknowledgement is short, and its line breaks are adjusted by what the whole
// text holds: its two texts are gathered, and its file written once its record is complete.
class AcknowledgementFiles final : public ListRecords {
  public:
    AcknowledgementFiles(AgentRun& run, DigestFactory& digests, TransferDisplay& display)
        : run_(run),
          batch_(run.platform.files, digests, run.request.AckFolder,
                 run.serviceAccount.AckFolderRule),
          display_(display),
          uUmlaut_(run.platform.codec.toUtf8("\xFC")) {}

    ReceivedBatch& batch() { return batch_; }

    void recordStarted() override {
        name_.clear();
        contents_.clear();
    }
    void fieldStarted(std::size_t index) override { field_ = index; }
    void fieldText(std::string_view piece) override {
        if (field_ == 0) name_.append(piece);
        if (field_ == 1) contents_.append(piece);
    }
    void fieldEnded() override {}
    void recordEnded(std::size_t fields) override {
        const std::string& source = run_.location.programTitle;
        try {
            if (fields < 2) throw MissingFields(fields, 2, source);
            const std::string fileName = StorableFileName(name_, source);
            display_.storing(fileName, ++shown_, 0);
            // "&uuml;" stands for the character the ANSI code page holds at 252.
            const std::string contents =
                ReplaceIgnoringCase(WithCrLfLineBreaks(std::move(contents_)), "&uuml;", uUmlaut_);
            const std::string bytes = run_.platform.codec.fromUtf8(contents);
            batch_.startFile(name_, fileName);
            batch_.sink().write(bytes);
            batch_.keepFile("");
        } catch (const Failure& failure) {
            batch_.refuse(name_, failure);
        }
        std::string().swap(contents_);  // an acknowledgement's memory goes with its record
    }

  private:
    AgentRun& run_;
    ReceivedBatch batch_;
    TransferDisplay& display_;
    int shown_ = 0;
    const std::string uUmlaut_;
    std::size_t field_ = 0;
    std::string name_;
    std::string contents_;
};

}  // namespace

ListDownload HttpServerExchange::DownloadAcks() {
    using Outcome = ListDownload::Outcome;
    try {
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving acknowledgements from TRV");
        std::unique_ptr<AcknowledgementFiles> files;
        // The parser is obtained before the client.
        ListAnswer answer(
            backends_.xml,
            [&]() -> ListRecords& {
                files = std::make_unique<AcknowledgementFiles>(run_, backends_.digests, display);
                return *files;
            },
            run_.location.programTitle);
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        frame.request("DownloadAcks-GetAcks-XMLHttp status error: ", "GET",
                      run_.settings.AckDownloadURL, "", answer);
        if (answer.characters() == 0) return {};
        if (!answer.finish()) {
            return {Outcome::Failed, std::string(kAckListFailure) + "\r\n\r\n" + answer.text(), ""};
        }

        // The purge deletes the server's copies.
        const ReceivedBatch::Outcome stored =
            files->batch().storeThenConfirm([&](const std::string& storedNames) {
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
