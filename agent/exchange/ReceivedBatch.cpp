#include "ReceivedBatch.h"

#include "ServerFileName.h"
#include "base/Text.h"
#include "wire/NameList.h"

namespace trv::agent {
namespace {

constexpr const char* kClashInList = "another file of the list has that name";
constexpr const char* kClashWithWaiting = "a file of that name waits in the folder";

}  // namespace

ReceivedBatch::ReceivedBatch(FileSystem& files, DigestFactory& digests, std::string folder,
                             WaitingFileRule rule)
    : files_(files),
      digests_(digests),
      folder_(std::move(folder)),
      rule_(rule),
      batch_(files.startDurableBatch()),
      taken_([this](std::size_t slot) { return storedName(slot); }) {}

void ReceivedBatch::Writing::write(std::string_view bytes) {
    if (!batch_.open_) return;
    batch_.batch_->write(bytes);
    batch_.openSize_ += bytes.size();
    if (batch_.openDigest_) batch_.openDigest_->update(bytes);
}

// The names waiting in the folder, read when the first file begins. A folder that cannot be
// read cannot be stored in: the batch writes nothing more and fails at its store.
void ReceivedBatch::listWaitingFiles() {
    if (listed_) return;
    listed_ = true;
    try {
        for (const DirectoryEntry& entry : files_.listFolder(folder_.empty() ? "." : folder_))
            waiting_.emplace(NameKey(entry.name), entry.name);
    } catch (const Failure& failure) {
        folderFailure_ = failure;
    }
}

std::string_view ReceivedBatch::serverNameOf(std::size_t slot) const {
    const std::size_t at = slots_[slot].nameAt;
    return std::string_view(confirmed_).substr(at, confirmed_.find(kCrLf, at) - at);
}

std::string ReceivedBatch::storedName(std::size_t slot) const {
    if (auto other = storedAsOther_.find(slot); other != storedAsOther_.end()) return other->second;
    return LastPathComponent(serverNameOf(slot));
}

bool ReceivedBatch::isFree(std::string_view name) const {
    return !taken_.find(name) && waiting_.count(NameKey(name)) == 0;
}

// The first copy number that names neither a file of the batch nor a waiting one. Numbers
// only ever get taken, so the search for a name goes on where it last ended.
std::string ReceivedBatch::numberedFreeName(const std::string& fileName) {
    std::size_t& number = nextNumber_.try_emplace(NameKey(fileName), 2).first->second;
    for (;; ++number) {
        std::string name = NumberedName(fileName, number);
        if (isFree(name)) return name;
    }
}

std::string ReceivedBatch::startFile(std::string_view serverName, const std::string& fileName) {
    dropOpenFile();
    listWaitingFiles();
    openServerName_ = serverName;
    openStoredAs_ = fileName;
    openRenamedBecause_ = nullptr;
    openClash_ = {};
    openSize_ = 0;
    openDigest_.reset();
    const std::string path = PathInFolder(folder_, fileName);
    if (folderFailure_) return path;

    if (const std::optional<std::size_t> earlier = taken_.find(fileName)) {
        openClash_.slot = earlier;
        openStoredAs_ = numberedFreeName(fileName);
        openRenamedBecause_ = kClashInList;
    } else if (auto found = waiting_.find(NameKey(fileName)); found != waiting_.end()) {
        if (rule_ == WaitingFileRule::Replace) {
            openStoredAs_ = found->second;  // the one file of that name is replaced
        } else {
            openClash_.waitingName = found->second;
            openStoredAs_ = numberedFreeName(fileName);
            openRenamedBecause_ = kClashWithWaiting;
        }
    }
    if (openClash_.slot || !openClash_.waitingName.empty()) openDigest_ = digests_.createSha256();
    const std::string storedPath = PathInFolder(folder_, openStoredAs_);
    batch_->startFile(storedPath);
    open_ = true;
    return storedPath;
}

void ReceivedBatch::dropOpenFile() {
    if (!open_) return;
    open_ = false;
    batch_->endFile(false);
}

std::string ReceivedBatch::digestOfFile(const std::string& path) {
    std::unique_ptr<Sha256> digest = digests_.createSha256();
    files_.readFileInPieces(path, [&](std::string_view piece) { digest->update(piece); });
    return digest->hexDigest();
}

// The digest of a slot's bytes: its file in the batch, or the waiting file it is.
std::string ReceivedBatch::digestOfSlot(std::size_t slot) {
    if (slots_[slot].kept == kNotWritten)
        return digestOfFile(PathInFolder(folder_, storedName(slot)));
    std::unique_ptr<Sha256> digest = digests_.createSha256();
    batch_->readKept(slots_[slot].kept, [&](std::string_view piece) { digest->update(piece); });
    return digest->hexDigest();
}

// Whether the file being written holds the bytes of the file it clashes with. One that
// cannot be read (a folder, a file without access) is another file all the same.
bool ReceivedBatch::openFileIsTheClashingOne() {
    try {
        if (openClash_.slot) {
            const std::size_t earlier = *openClash_.slot;
            return digestOfSlot(earlier) == openDigest_->hexDigest();
        }
        if (!openClash_.waitingName.empty()) {
            const std::string waitingPath = PathInFolder(folder_, openClash_.waitingName);
            return files_.fileSize(waitingPath) == openSize_ &&
                   digestOfFile(waitingPath) == openDigest_->hexDigest();
        }
    } catch (const Failure&) {
        return false;
    }
    return false;
}

void ReceivedBatch::keepFile(std::string_view summary) {
    if (!open_) return;  // the folder cannot be read: the store fails

    // The same bytes as the file it clashes with: that file, confirmed again.
    enum class Same { No, EarlierFile, WaitingFile } same = Same::No;
    if (openFileIsTheClashingOne()) same = openClash_.slot ? Same::EarlierFile : Same::WaitingFile;
    open_ = false;
    batch_->endFile(same == Same::No);
    if (same == Same::EarlierFile) {
        alsoConfirmed_.emplace_back(*openClash_.slot, openServerName_);
        return;
    }

    const std::size_t slot = slots_.size();
    slots_.push_back(Slot{confirmed_.size(), summaries_.size(),
                          same == Same::WaitingFile ? kNotWritten : keptFiles_++});
    wire::AppendToNameList(confirmed_, openServerName_);
    if (same == Same::WaitingFile) {
        storedAsOther_.emplace(slot, openClash_.waitingName);
    } else {
        summaries_ += summary;
        if (openStoredAs_ != LastPathComponent(openServerName_))
            storedAsOther_.emplace(slot, openStoredAs_);
        if (openRenamedBecause_)
            renamed_.push_back({slot, {openServerName_, openStoredAs_, openRenamedBecause_}});
    }
    taken_.add(storedName(slot), slot);
}

void ReceivedBatch::refuse(std::string serverName, const Failure& why) {
    dropOpenFile();
    refused_.push_back({std::move(serverName), why});
}

ReceivedBatch::Outcome ReceivedBatch::storeThenConfirm(
    const std::function<void(const std::string& names)>& confirm) {
    dropOpenFile();
    if (folderFailure_) throw *folderFailure_;
    Outcome outcome;
    outcome.refused = std::move(refused_);

    const std::vector<DurableBatch::NotStored> notStored = batch_->storeAll();
    std::vector<bool> failed(slots_.size(), false);
    if (!notStored.empty()) {
        std::unordered_map<std::uint32_t, const Failure*> why;
        for (const DurableBatch::NotStored& one : notStored)
            why.emplace(static_cast<std::uint32_t>(one.file), &one.why);
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            auto found = why.find(slots_[slot].kept);
            if (slots_[slot].kept == kNotWritten || found == why.end()) continue;
            failed[slot] = true;
            outcome.refused.push_back({std::string(serverNameOf(slot)), *found->second});
            for (const auto& [also, name] : alsoConfirmed_) {
                if (also == slot) outcome.refused.push_back({name, *found->second});
            }
        }
    }
    for (auto& [slot, renaming] : renamed_) {
        if (!failed[slot]) outcome.renamed.push_back(std::move(renaming));
    }
    outcome.files = keptFiles_ - notStored.size();

    // In the common case every file is in place and none was listed twice: what was gathered
    // is what is confirmed and said, as it stands.
    std::string names;
    if (notStored.empty() && alsoConfirmed_.empty()) {
        names = std::move(confirmed_);
        outcome.summaries = std::move(summaries_);
    } else {
        std::unordered_map<std::size_t, std::vector<const std::string*>> also;
        for (const auto& [slot, name] : alsoConfirmed_) also[slot].push_back(&name);
        // Each slot's summary runs to the next written slot's.
        std::size_t summaryEnd = summaries_.size();
        std::vector<std::size_t> summaryEnds(slots_.size());
        for (std::size_t slot = slots_.size(); slot-- > 0;) {
            summaryEnds[slot] = summaryEnd;
            if (slots_[slot].kept != kNotWritten) summaryEnd = slots_[slot].summaryAt;
        }
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (failed[slot]) continue;
            wire::AppendToNameList(names, serverNameOf(slot));
            if (auto more = also.find(slot); more != also.end()) {
                for (const std::string* name : more->second) wire::AppendToNameList(names, *name);
            }
            if (slots_[slot].kept == kNotWritten) continue;
            outcome.summaries.append(summaries_, slots_[slot].summaryAt,
                                     summaryEnds[slot] - slots_[slot].summaryAt);
        }
    }
    confirm(names);
    return outcome;
}

}  // namespace trv::agent
