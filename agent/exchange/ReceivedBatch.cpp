#include "ReceivedBatch.h"

#include <map>

#include "ReceivedRecords.h"
#include "ServerFileName.h"
#include "base/Text.h"
#include "wire/NameList.h"

namespace trv::agent {
namespace {

// A name as Windows compares names in a folder: letter case ignored, and the dots and blanks
// it drops from a name's end dropped too. Two names with the same key are one file there, so
// they are kept apart on every system alike.
std::string NameKey(const std::string& name) {
    std::string key = ToUpperAscii(name);
    while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    return key;
}

// "PRICES.DAT" as its `number`th copy: "PRICES (2).DAT". The dots and blanks that Windows
// drops from a name's end are dropped first, so the copy has the same name everywhere.
std::string NumberedName(std::string name, std::size_t number) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    const std::size_t dot = name.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stemEnd) + " (" + std::to_string(number) + ")" + name.substr(stemEnd);
}

// One file the batch stores, and every record it confirms.
struct Slot {
    ReceivedBatch::Received* first;
    std::vector<std::string> serverNames;
    std::string storedAs;
    const char* renamedBecause = nullptr;  // why it is not stored under its own name
    bool write = true;  // false: the waiting file of that name already holds these bytes
};

}  // namespace

void ReceivedBatch::addRecords(const XmlDocument& list, const RecordToFile& recordToFile) {
    for (const auto& record : RecordsOf(list)) {
        Received one;
        try {
            recordToFile(*record, one);
        } catch (const Failure& failure) {
            // A record that failed before its name was read is named by its first field.
            if (one.serverName.empty()) {
                auto fields = record->childNodes();
                if (!fields.empty()) one.serverName = fields.front()->text();
            }
            refused_.push_back({std::move(one.serverName), failure});
            continue;
        }
        received_.push_back(std::move(one));
    }
}

ReceivedBatch::Outcome ReceivedBatch::storeThenConfirm(
    const std::function<void(const std::string& names)>& confirm) {
    Outcome outcome;
    outcome.refused = std::move(refused_);

    // The names waiting in the folder, by key. A folder that cannot be read cannot be stored in.
    std::map<std::string, std::string> waiting;
    for (const DirectoryEntry& entry : files_.listFolder(folder_.empty() ? "." : folder_))
        waiting.emplace(NameKey(entry.name), entry.name);

    std::vector<Slot> slots;
    std::map<std::string, std::size_t> taken;  // key -> slot
    auto isFree = [&](const std::string& key) {
        return taken.count(key) == 0 && waiting.count(key) == 0;
    };
    auto renumber = [&](Slot& slot, const char* why) {
        for (std::size_t number = 2;; ++number) {
            slot.storedAs = NumberedName(slot.first->fileName, number);
            if (isFree(NameKey(slot.storedAs))) break;
        }
        slot.renamedBecause = why;
    };
    for (Received& received : received_) {
        const std::string key = NameKey(received.fileName);
        Slot slot{&received, {received.serverName}, received.fileName};
        if (auto same = taken.find(key); same != taken.end()) {
            Slot& earlier = slots[same->second];
            if (earlier.first->bytes == received.bytes) {
                earlier.serverNames.push_back(received.serverName);  // the same file listed twice
                continue;
            }
            renumber(slot, "another file of the list has that name");
        } else if (auto found = waiting.find(key); found != waiting.end()) {
            if (rule_ == WaitingFileRule::Replace) {
                slot.storedAs = found->second;  // the one file of that name is replaced
            } else {
                std::optional<std::string> bytes;
                try {
                    bytes = files_.readFile(PathInFolder(folder_, found->second));
                } catch (const Failure&) {
                    bytes.reset();  // a folder, or unreadable: another file all the same
                }
                if (bytes == received.bytes) {
                    slot.storedAs = found->second;
                    slot.write = false;
                } else {
                    renumber(slot, "a file of that name waits in the folder");
                }
            }
        }
        taken.emplace(NameKey(slot.storedAs), slots.size());
        slots.push_back(std::move(slot));
    }

    std::vector<FileToWrite> toWrite;
    std::vector<std::size_t> written;  // the slot of each file written
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].write) continue;
        toWrite.push_back(
            {PathInFolder(folder_, slots[i].storedAs), std::move(slots[i].first->bytes)});
        written.push_back(i);
    }
    std::vector<bool> stored(slots.size(), true);
    const std::vector<std::optional<Failure>> failures = files_.writeEachFileDurably(toWrite);
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (!failures[k]) continue;
        stored[written[k]] = false;
        for (const std::string& name : slots[written[k]].serverNames)
            outcome.refused.push_back({name, *failures[k]});
    }
    toWrite.clear();

    std::string confirmed;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!stored[i]) continue;
        if (slots[i].write) ++outcome.files;
        if (slots[i].renamedBecause) {
            outcome.renamed.push_back(
                {slots[i].first->serverName, slots[i].storedAs, slots[i].renamedBecause});
        }
        outcome.descriptions += slots[i].first->description;
        outcome.descriptions += kCrLf;
        for (const std::string& name : slots[i].serverNames)
            wire::AppendToNameList(confirmed, name);
    }
    confirm(confirmed);
    return outcome;
}

}  // namespace trv::agent
