// A server's answer read as the acknowledgement list or as the download list, the way the
// exchanges now read them: handed in pieces to the list reader while it arrives, each record
// decoded straight into a batch of files in a temporary folder, and the batch stored only when
// the whole answer proved a list. The input's first two bytes choose the list and the size of
// the pieces (1 byte to 4 KiB); the rest is the answer.
//
// What must hold, besides no crash and no sanitizer finding:
// - an answer that is refused leaves nothing in the folder, no file and no temporary;
// - the list reader and the whole-document parser accept the same answers, find the same
//   records and fields in them, and an accepted document nests no deeper than the limit;
// - an accepted answer stores exactly the files its records hold: every record whose fields
//   make a file is stored (the others are refused), and each stored file holds the bytes its
//   record decodes to when read whole, whatever the pieces the answer came in.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ServiceAccount.h"
#include "base/Text.h"
#include "exchange/AnswerText.h"
#include "exchange/ListAnswer.h"
#include "exchange/ReceivedBatch.h"
#include "exchange/ReceivedRecords.h"
#include "exchange/ServerFileName.h"
#include "platform/Failure.h"
#include "platform/XmlDocument.h"
#include "posix/Base64FileDecoder.h"
#include "posix/IconvCodec.h"
#include "posix/LibXmlDocument.h"
#include "posix/OpenSslDigest.h"
#include "posix/PosixFileSystem.h"

namespace {

constexpr const char* kTitle = "Parcelon";
constexpr std::size_t kLargestPiece = 4096;

// The backends every input shares, and the folder the batches store in: on a memory file
// system when the machine has one (the stores flush), made once, emptied after each input.
struct Backends {
    trv::posix::LibXmlDocumentFactory xml;
    trv::posix::IconvCodec codec;
    trv::posix::PosixFileSystem files{kTitle};
    trv::posix::OpenSslDigestFactory digests;
    trv::posix::Base64FileDecoderFactory decoders{files};
    std::unique_ptr<trv::FileDecoder> decoder = decoders.create();
    std::string folder;

    Backends() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/fuzz_received_lists.XXXXXX";
        trv::fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        folder = pattern;
    }
    ~Backends() {
        empty();
        ::rmdir(folder.c_str());
    }
    std::vector<trv::DirectoryEntry> stored() { return files.listFolder(folder); }
    void empty() {
        for (const trv::DirectoryEntry& entry : stored()) files.removeFile(path(entry.name));
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
};

// One record as the list reader told it: its fields' texts and how many child nodes it had.
struct SeenRecord {
    std::vector<std::string> fields;
    std::size_t count = 0;
};

// Keeps what the reader tells and hands it on to the records that make the files.
class Seen final : public trv::ListRecords {
  public:
    explicit Seen(trv::ListRecords& next) : next_(next) {}
    std::vector<SeenRecord> records;

    void recordStarted() override {
        records.emplace_back();
        next_.recordStarted();
    }
    void fieldStarted(std::size_t index) override {
        trv::fuzz::Check(index == records.back().fields.size(), "fields are told in order");
        records.back().fields.emplace_back();
        next_.fieldStarted(index);
    }
    void fieldText(std::string_view piece) override {
        records.back().fields.back().append(piece);
        next_.fieldText(piece);
    }
    void fieldEnded() override { next_.fieldEnded(); }
    void recordEnded(std::size_t fields) override {
        records.back().count = fields;
        trv::fuzz::Check(fields == records.back().fields.size(), "a record's count is its fields");
        next_.recordEnded(fields);
    }

  private:
    trv::ListRecords& next_;
};

// An acknowledgement record (name, contents) made its file at the record's end, as the
// acknowledgement exchange does.
class AcknowledgementRecords final : public trv::ListRecords {
  public:
    explicit AcknowledgementRecords(Backends& backends)
        : batch(backends.files, backends.digests, backends.folder,
                trv::agent::WaitingFileRule::Keep),
          backends_(backends),
          uUmlaut_(backends.codec.toUtf8("\xFC")) {}
    trv::agent::ReceivedBatch batch;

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
        try {
            if (fields < 2) throw trv::agent::MissingFields(fields, 2, kTitle);
            const std::string fileName = trv::agent::StorableFileName(name_, kTitle);
            const std::string contents = trv::ReplaceIgnoringCase(
                trv::agent::WithCrLfLineBreaks(std::move(contents_)), "&uuml;", uUmlaut_);
            const std::string bytes = backends_.codec.fromUtf8(contents);
            batch.startFile(name_, fileName);
            batch.sink().write(bytes);
            batch.keepFile("");
        } catch (const trv::Failure& failure) {
            batch.refuse(name_, failure);
        }
    }

    // The bytes the whole document's record makes, or nothing when it makes no file.
    std::optional<std::string> expected(const SeenRecord& record) const {
        if (record.count < 2) return std::nullopt;
        try {
            (void)trv::agent::StorableFileName(record.fields[0], kTitle);
            return backends_.codec.fromUtf8(trv::ReplaceIgnoringCase(
                trv::agent::WithCrLfLineBreaks(record.fields[1]), "&uuml;", uUmlaut_));
        } catch (const trv::Failure&) {
            return std::nullopt;
        }
    }

  private:
    Backends& backends_;
    const std::string uUmlaut_;
    std::size_t field_ = 0;
    std::string name_;
    std::string contents_;
};

// A download record (stored name, encoded text, description) whose text is decoded into its
// file's temporary while it arrives, as the download exchange does.
class DownloadRecords final : public trv::ListRecords {
  public:
    explicit DownloadRecords(Backends& backends)
        : batch(backends.files, backends.digests, backends.folder,
                trv::agent::WaitingFileRule::Keep),
          backends_(backends) {}
    trv::agent::ReceivedBatch batch;

    void recordStarted() override {
        name_.clear();
        failure_.reset();
        decoding_.reset();
    }
    void fieldStarted(std::size_t index) override {
        field_ = index;
        if (index != 1) return;
        try {
            const std::string path =
                batch.startFile(name_, trv::agent::StorableFileName(name_, kTitle));
            decoding_ = backends_.decoder->startDecoding(batch.sink(), path);
        } catch (const trv::Failure& failure) {
            fail(failure);
        }
    }
    void fieldText(std::string_view piece) override {
        if (field_ == 0) name_.append(piece);
        if (field_ != 1 || !decoding_) return;
        try {
            decoding_->add(piece);
        } catch (const trv::Failure& failure) {
            fail(failure);
        }
    }
    void fieldEnded() override {
        if (field_ != 1 || !decoding_) return;
        try {
            decoding_->finish();
        } catch (const trv::Failure& failure) {
            fail(failure);
        }
        decoding_.reset();
    }
    void recordEnded(std::size_t fields) override {
        try {
            if (fields < 3) throw trv::agent::MissingFields(fields, 3, kTitle);
            if (failure_) throw *failure_;
            batch.keepFile("");
        } catch (const trv::Failure& failure) {
            batch.refuse(name_, failure);
        }
    }

    std::optional<std::string> expected(const SeenRecord& record) const {
        if (record.count < 3) return std::nullopt;
        try {
            const std::string fileName = trv::agent::StorableFileName(record.fields[0], kTitle);
            return backends_.decoder->decodeBytes(record.fields[1], fileName);
        } catch (const trv::Failure&) {
            return std::nullopt;
        }
    }

  private:
    void fail(const trv::Failure& failure) {
        if (!failure_) failure_ = failure;
        decoding_.reset();
    }

    Backends& backends_;
    std::size_t field_ = 0;
    std::string name_;
    std::optional<trv::Failure> failure_;
    std::unique_ptr<trv::DecodingStream> decoding_;
};

// No node of an accepted document lies below the deepest element the limit allows. The walk
// keeps its own stack.
void CheckDepth(const trv::XmlDocument& document) {
    std::vector<std::pair<std::unique_ptr<trv::XmlNode>, std::size_t>> pending;
    for (auto& node : document.childNodes()) pending.emplace_back(std::move(node), 1);
    while (!pending.empty()) {
        auto [node, level] = std::move(pending.back());
        pending.pop_back();
        trv::fuzz::Check(level <= trv::kMaxXmlElementDepth + 1,
                         "an accepted document nests deeper than the limit");
        for (auto& child : node->childNodes()) pending.emplace_back(std::move(child), level + 1);
    }
}

// The whole document's records are the ones the reader told, field for field.
void CheckSameRecords(trv::XmlDocument& document, const std::vector<SeenRecord>& seen) {
    const auto records = trv::agent::RecordsOf(document);
    trv::fuzz::Check(records.size() == seen.size(), "both readers find the same records");
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto fields = records[i]->childNodes();
        trv::fuzz::Check(fields.size() == seen[i].count, "both readers find the same fields");
        for (std::size_t f = 0; f < fields.size(); ++f) {
            trv::fuzz::Check(fields[f]->text() == seen[i].fields[f],
                             "both readers find the same field texts");
        }
    }
}

// The folder holds exactly the files the records make, each under a plain name, and every
// record that makes none was refused.
template <typename Records>
void CheckStored(Backends& backends, const Records& records, const std::vector<SeenRecord>& seen,
                 const trv::agent::ReceivedBatch::Outcome& outcome) {
    std::vector<std::string> expected;
    std::size_t refusable = 0;
    for (const SeenRecord& record : seen) {
        if (std::optional<std::string> bytes = records.expected(record)) {
            expected.push_back(std::move(*bytes));
        } else {
            ++refusable;
        }
    }
    trv::fuzz::Check(outcome.refused.size() == refusable,
                     "a record is refused exactly when it makes no file");
    const std::vector<trv::DirectoryEntry> stored = backends.stored();
    trv::fuzz::Check(stored.size() == outcome.files, "the folder holds the files stored");
    for (const trv::DirectoryEntry& entry : stored) {
        const std::string bytes = backends.files.readFile(backends.path(entry.name));
        bool found = false;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (*it != bytes) continue;
            expected.erase(it);
            found = true;
            break;
        }
        trv::fuzz::Check(found, "a stored file holds the bytes of a record");
    }
}

// Reads `answer` in pieces of `piece` bytes into `records`, as an exchange does, then checks
// it against the whole document.
template <typename Records>
void ReadList(Backends& backends, std::string_view answer, std::size_t piece) {
    std::vector<SeenRecord> seen;
    std::optional<trv::agent::ReceivedBatch::Outcome> outcome;
    std::optional<bool> accepted;
    std::string reason;
    {
        Records records(backends);
        Seen tee(records);
        trv::agent::ListAnswer reading(
            backends.xml, [&]() -> trv::ListRecords& { return tee; }, kTitle);
        reading.begin(answer.size());
        try {
            for (std::size_t at = 0; at < answer.size(); at += piece)
                reading.receive(answer.substr(at, piece));
            if (reading.characters() > 0) {
                accepted = reading.finish();
                reason = reading.parseErrorReason();
            }
            if (accepted.value_or(false))
                outcome = records.batch.storeThenConfirm([](const std::string&) {});
        } catch (const trv::Failure&) {
            accepted.reset();
        }
        if (outcome) CheckStored(backends, records, tee.records, *outcome);
        seen = std::move(tee.records);
    }
    if (!outcome) {
        trv::fuzz::Check(backends.stored().empty(),
                         "a refused answer leaves no file and no temporary behind");
    }
    backends.empty();
    if (!accepted) return;
    trv::fuzz::Check(*accepted == reason.empty(),
                     "a refused answer comes with a reason, an accepted one without");

    const auto document = backends.xml.create();
    const bool parsed = document->loadXML(answer);
    trv::fuzz::Check(parsed == document->parseErrorReason().empty(),
                     "a refused text comes with a reason, an accepted one without");
    trv::fuzz::Check(parsed == *accepted, "the reader and the parser accept the same answers");
    if (!parsed) return;
    CheckDepth(*document);
    CheckSameRecords(*document, seen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Backends backends;
    if (size < 2) return 0;
    const bool downloads = (data[0] & 1) != 0;
    const std::size_t piece =
        1 + ((static_cast<std::size_t>(data[0] >> 1) << 8) | data[1]) % kLargestPiece;
    const std::string_view answer = trv::fuzz::AsText(data + 2, size - 2);
    if (downloads) {
        ReadList<DownloadRecords>(backends, answer, piece);
    } else {
        ReadList<AcknowledgementRecords>(backends, answer, piece);
    }
    return 0;
}
