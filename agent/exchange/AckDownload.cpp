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
// arrives. An acknowledgement is short: its two texts are gathered, and its file written once
// its record is complete.
class AcknowledgementFiles final : public ListRecords {
  public:
    AcknowledgementFiles(AgentRun& run, TransferDisplay& display)
        : run_(run),
          batch_(run.platform.files),
          display_(display),
          uUmlaut_(run.platform.codec.toUtf8("\xFC")) {}

    ReceivedBatch& batch() { return batch_; }

    void recordStarted() override {
        name_.clear();
        contents_.clear();
    }
    void fieldStarted(std::size_t index) override { field_ = index; }
    void fieldText(std::string_view piece) override {
        if (batch_.refused()) return;
        if (field_ == 0) name_.append(piece);
        if (field_ == 1) contents_.append(piece);
    }
    void fieldEnded() override {}
    void recordEnded(std::size_t fields) override {
        if (batch_.refused()) return;
        const std::string& source = run_.location.programTitle;
        try {
            if (fields < 2) throw MissingFields(fields, 2, source);
            const std::string fileName = StorableFileName(name_, source);
            // "&uuml;" stands for the character the ANSI code page holds at 252.
            const std::string contents =
                ReplaceIgnoringCase(WithCrLfLineBreaks(std::move(contents_)), "&uuml;", uUmlaut_);
            display_.storing(fileName, ++stored_, 0);
            batch_.startFile(PathInFolder(run_.request.AckFolder, fileName));
            batch_.write(run_.platform.codec.fromUtf8(contents));
            batch_.keepFile(name_);
        } catch (const Failure& failure) {
            batch_.refuse(failure);
        }
    }

  private:
    AgentRun& run_;
    ReceivedBatch batch_;
    TransferDisplay& display_;
    int stored_ = 0;
    const std::string uUmlaut_;
    std::size_t field_ = 0;
    std::string name_;
    std::string contents_;
};

}  // namespace

std::string HttpServerExchange::DownloadAcks() {
    try {
        TransferDisplay display(run_.platform.windows, run_.platform.clock,
                                "Receiving acknowledgements from TRV");
        std::unique_ptr<AcknowledgementFiles> files;
        ListAnswer answer(
            backends_.xml,
            [&]() -> ListRecords& {
                files = std::make_unique<AcknowledgementFiles>(run_, display);
                return *files;
            },
            run_.location.programTitle);
        RequestFrame frame(run_, backends_.http);
        frame.watchTransfer(&display);
        frame.request("DownloadAcks-GetAcks-XMLHttp status error: ", "GET",
                      run_.settings.AckDownloadURL, "", answer);
        if (answer.characters() == 0) return "";
        if (!answer.finish()) return "Acknowledgement download failure: \r\n\r\n" + answer.text();

        // The purge deletes the server's copies.
        const std::size_t count = files->batch().storeThenConfirm([&](const std::string& names) {
            frame.request("DownloadAcks-PurgeAcks-XMLHttp status error: ", "POST",
                          run_.settings.PurgeAcksURL, names);
        });
        if (count == 0) return "";
        return std::to_string(count) + " acknowledgment file(s) downloaded.";
    } catch (const Failure& failure) {
        reportFailure("DownloadAcks-", failure, failure.description());
    }
}

}  // namespace trv::agent
