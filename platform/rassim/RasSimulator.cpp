/*
 * Plays the dial-up service on top of plain files. Calls take the binary structures of the RAS
 * interface, check the size word against the sizes the settings accept, and answer with RAS error
 * codes. Phonebooks hold the entries, while connections and dial parameters live in two files of
 * the settings folder. Connection calls load the state file, change it and save it again, so a
 * handle from one call is found by the next through the file rather than through memory. Most
 * operations also leave a line in the journal.
 */
#include "RasSimulator.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "EntryFormat.h"
#include "ErrorTexts.h"
#include "platform/Failure.h"
#include "platform/RasStructures.h"

namespace trv::rassim {
namespace {

constexpr std::string_view kStateFile = "/connections";
constexpr std::string_view kDialParamsFile = "/dialparams";
constexpr const char* kDeviceType = "modem";
constexpr const char* kDeviceName = "Simulated modem";

// A size has to pass twice: the settings must accept it and the table must have a layout for it.
// Narrowing the accepted sizes thus lets the simulator refuse a structure it could read. The
// result points into the table passed in, or is null.
template <typename Layouts>
auto FindLayout(const Layouts& layouts, const std::vector<std::uint32_t>& accepted,
                std::uint32_t size) -> const typename Layouts::value_type* {
    if (std::find(accepted.begin(), accepted.end(), size) == accepted.end()) return nullptr;
    auto it = std::find_if(layouts.begin(), layouts.end(),
                           [&](const auto& layout) { return layout.size == size; });
    return it == layouts.end() ? nullptr : &*it;
}

// Keeps empty fields, so the field count is one more than the number of separators: two tabs in a
// row give an empty field between them, and an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto end = line.find(separator, start);
        // On the last field `end` is npos, and substr cuts the oversized length down to what is
        // left.
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// Tabs separate the fields of the state file. One inside a phone number or entry name would make a
// seventh field, and loadState would drop the connection.
std::string WithoutTabs(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::string InQuotes(std::string_view text) {
    // Appended rather than concatenated: GCC 12 warns falsely at -O3 about a literal put
    // before a string.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

}  // namespace

RasSimulator::RasSimulator(FileSystem& files, SimulatorSettings settings)
    : files_(files), settings_(std::move(settings)) {}

// ---- Files ----

bool RasSimulator::writeFile(const std::string& path, const std::string& bytes) {
    // A failure to make the folder is not reported here; the outcome rests on whether the write
    // below throws.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    try {
        files_.writeFileDurably(path, bytes);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// A file that does not exist is an empty phonebook, so the first entry set can create it. Nothing
// comes back only when an existing file cannot be read, which lets callers report that case.
std::optional<PhonebookFile> RasSimulator::loadPhonebook(const std::string& path) {
    if (!files_.exists(path)) return PhonebookFile{};
    try {
        return PhonebookFile::parse(files_.readFile(path));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// An empty name means the all-users phonebook here, for writing. Reading with an empty name goes
// through findEntry, which searches the user's phonebook as well.
std::string RasSimulator::phonebookPath(std::string_view phonebook) const {
    return phonebook.empty() ? settings_.allUsersPhonebook : std::string(phonebook);
}

// With no phonebook named, the all-users file is searched first, so its entry hides one of the
// same name in the user's file.
std::optional<RasSimulator::FoundEntry> RasSimulator::findEntry(std::string_view phonebook,
                                                                std::string_view name) {
    std::vector<std::string> paths;
    if (phonebook.empty()) {
        paths = {settings_.allUsersPhonebook, settings_.userPhonebook};
    } else {
        paths = {std::string(phonebook)};
    }
    for (const auto& path : paths) {
        auto file = loadPhonebook(path);
        // An unreadable phonebook is passed over, so an entry in the next one can still be found.
        if (!file) continue;
        if (const auto* entry = file->find(name)) return FoundEntry{path, *entry};
    }
    return std::nullopt;
}

// A missing or unreadable state file gives a fresh State, as on the first run.
RasSimulator::State RasSimulator::loadState() {
    State state;
    const std::string path = settings_.folder + std::string(kStateFile);
    if (!files_.exists(path)) return state;
    std::string bytes;
    try {
        bytes = files_.readFile(path);
    } catch (const Failure&) {
        return state;
    }
    for (const auto& line : SplitFields(bytes, '\n')) {
        // A line that does not parse (a state file edited by hand) is left out.
        try {
            // The prefix is 11 characters long, which is where the number starts.
            if (line.starts_with("NextHandle=")) {
                state.nextHandle = static_cast<RasHandle>(std::stoul(line.substr(11)));
                continue;
            }
            auto fields = SplitFields(line, '\t');
            // Six fields in the order saveState writes them. The empty piece after the file's last
            // line end has one field and is skipped here.
            if (fields.size() != 6) continue;
            state.connections.push_back(
                {static_cast<RasHandle>(std::stoul(fields[0])), fields[1], std::stoi(fields[2]),
                 static_cast<std::uint32_t>(std::stoul(fields[3])), fields[4], fields[5]});
        } catch (const std::exception&) {
            continue;
        }
    }
    return state;
}

// Rewrites the whole file. The next handle is saved with the connections so that numbers go on
// counting across runs instead of starting over.
bool RasSimulator::saveState(const State& state) {
    std::string bytes = "NextHandle=" + std::to_string(state.nextHandle) + "\n";
    for (const auto& c : state.connections) {
        bytes += std::to_string(c.handle) + "\t" + c.state + "\t" + std::to_string(c.queriesLeft) +
                 "\t" + std::to_string(c.error) + "\t" + WithoutTabs(c.phoneNumber) + "\t" +
                 WithoutTabs(c.entryName) + "\n";
    }
    return writeFile(settings_.folder + std::string(kStateFile), bytes);
}

void RasSimulator::journal(const std::string& line) {
    std::error_code ignored;
    std::filesystem::create_directories(settings_.folder, ignored);
    try {
        files_.appendFile(journalPath(), line + "\n");
    } catch (const Failure&) {
        // The journal is for whoever watches the simulator; the service works without it.
    }
}

// ---- Operations ----

std::uint32_t RasSimulator::RasDialA(std::string_view phonebook,
                                     std::span<const std::uint8_t> dialParams, RasHandle& handle) {
    const auto* layout =
        FindLayout(ras::kDialParamsLayouts, settings_.dialParamsSizes, ras::GetSize(dialParams));
    // The size word is the caller's claim; the span must really be that long as well, or the reads
    // below would run past its end.
    if (!layout || dialParams.size() < layout->size) {
        journal("RasDialA size " + std::to_string(ras::GetSize(dialParams)) + " -> 632");
        return ras::kInvalidSize;
    }
    DialRecord dial{layout->size,
                    ras::GetText(dialParams, layout->entryName),
                    ras::GetText(dialParams, layout->phoneNumber),
                    ras::GetText(dialParams, layout->callbackNumber),
                    ras::GetText(dialParams, layout->userName),
                    ras::GetText(dialParams, layout->password),
                    ras::GetText(dialParams, layout->domain)};
    // These two fields exist only in some layouts; elsewhere the record keeps its defaults.
    if (layout->subEntry) dial.subEntry = ras::GetWord(dialParams, *layout->subEntry);
    if (layout->callbackId) dial.callbackId = ras::GetWord(dialParams, *layout->callbackId);
    // Recorded before the delay and the lookup, so it shows what was passed even when the dial
    // then fails.
    lastDial_ = dial;

    if (settings_.dialDelay.count() > 0) std::this_thread::sleep_for(settings_.dialDelay);

    Connection connection;
    std::uint32_t result = settings_.dialResult;
    // A missing entry overrides the result set in the settings. Otherwise that result stands, and
    // a phone number given by the caller goes before the one stored in the entry.
    if (auto found = findEntry(phonebook, dial.entryName)) {
        connection.phoneNumber =
            dial.phoneNumber.empty()
                ? PhonebookFile::value(found->entry, "PhoneNumber").value_or("")
                : dial.phoneNumber;
    } else {
        result = ras::kCannotFindPhonebookEntry;
    }
    // Loaded after the delay, not before it: saving a state read earlier would undo a hang-up
    // recorded while this dial was waiting.
    State state = loadState();
    connection.handle = state.nextHandle++;
    connection.entryName = dial.entryName;
    connection.state = result == 0 ? "connected" : "failed";
    connection.error = result;
    // A failed dial is listed too, under a handle of its own, and stays until it is hung up. The
    // caller gets that handle below along with the error.
    state.connections.push_back(connection);
    saveState(state);
    handle = connection.handle;

    // The journal tells only whether a password was given, never the password.
    journal("RasDialA entry=" + InQuotes(dial.entryName) + " user=" + InQuotes(dial.userName) +
            " domain=" + InQuotes(dial.domain) + " password=" +
            (dial.password.empty() ? "empty" : "given") + " size " + std::to_string(layout->size) +
            " -> " + std::to_string(result) + " handle " + std::to_string(handle));
    return result;
}

// Either removes the connection at once or marks it as closing, after which RasGetConnectStatusA
// counts it down and removes it. A second hang-up while it is closing succeeds without restarting
// the count, while an unknown handle is an error.
std::uint32_t RasSimulator::RasHangUpA(RasHandle handle) {
    State state = loadState();
    auto it = std::find_if(state.connections.begin(), state.connections.end(),
                           [&](const Connection& c) { return c.handle == handle; });
    std::uint32_t result = ras::kSuccess;
    if (it == state.connections.end()) {
        result = ras::kInvalidHandle;
    } else if (it->state != "closing") {
        // Zero queries means the handle is already invalid at the next status call.
        if (settings_.hangupQueries == 0) {
            state.connections.erase(it);
        } else {
            it->state = "closing";
            it->queriesLeft = settings_.hangupQueries;
        }
        saveState(state);
    }
    journal("RasHangUpA handle " + std::to_string(handle) + " -> " + std::to_string(result));
    return result;
}

// Asking for the status also moves a hang-up along. With hangupQueries at 2, the first two calls
// after RasHangUpA report a disconnected line and take the count to 1 and then 0; the third
// removes the connection and returns an invalid handle.
std::uint32_t RasSimulator::RasGetConnectStatusA(RasHandle handle, std::span<std::uint8_t> status) {
    const auto* layout =
        FindLayout(ras::kConnStatusLayouts, settings_.connStatusSizes, ras::GetSize(status));
    if (!layout || status.size() < layout->size) return ras::kInvalidSize;

    State state = loadState();
    auto it = std::find_if(state.connections.begin(), state.connections.end(),
                           [&](const Connection& c) { return c.handle == handle; });
    if (it == state.connections.end()) return ras::kInvalidHandle;
    // A count below zero never runs down, so such a connection stays in its closing state.
    if (it->state == "closing" && it->queriesLeft >= 0) {
        if (it->queriesLeft == 0) {
            state.connections.erase(it);
            saveState(state);
            journal("RasGetConnectStatusA handle " + std::to_string(handle) + " gone");
            return ras::kInvalidHandle;
        }
        --it->queriesLeft;
        // The lowered count has to be saved, because the next call reads it from the file again.
        saveState(state);
    }
    const bool connected = it->state == "connected";
    // Failed and closing connections both report as disconnected; the error word tells them apart
    // when the dial had failed, as it keeps the dial's result.
    ras::PutWord(status, layout->state, connected ? ras::kConnectedState : ras::kDisconnectedState);
    ras::PutWord(status, layout->error, it->error);
    ras::PutText(status, layout->deviceType, kDeviceType);
    ras::PutText(status, layout->deviceName, kDeviceName);
    if (layout->phoneNumber) ras::PutText(status, *layout->phoneNumber, it->phoneNumber);
    return ras::kSuccess;
}

// The entry name is input inside the same structure that receives the answer. The entry must exist
// in a phonebook, but stored parameters are optional: without them the texts come back empty and
// the call still succeeds.
std::uint32_t RasSimulator::RasGetEntryDialParamsA(std::string_view phonebook,
                                                   std::span<std::uint8_t> dialParams,
                                                   bool& passwordSaved) {
    const auto* layout =
        FindLayout(ras::kDialParamsLayouts, settings_.dialParamsSizes, ras::GetSize(dialParams));
    if (!layout || dialParams.size() < layout->size) return ras::kInvalidSize;
    const std::string name = ras::GetText(dialParams, layout->entryName);
    if (name.empty() || !findEntry(phonebook, name)) return ras::kCannotFindPhonebookEntry;

    PhonebookFile::Entry stored{name, {}};
    if (auto store = loadPhonebook(settings_.folder + std::string(kDialParamsFile))) {
        if (const auto* entry = store->find(name)) stored = *entry;
    }
    const std::string password = PhonebookFile::value(stored, "Password").value_or("");
    ras::PutText(dialParams, layout->phoneNumber, "");
    ras::PutText(dialParams, layout->callbackNumber, "");
    ras::PutText(dialParams, layout->userName, PhonebookFile::value(stored, "User").value_or(""));
    ras::PutText(dialParams, layout->password, password);
    ras::PutText(dialParams, layout->domain, PhonebookFile::value(stored, "Domain").value_or(""));
    // An empty stored password counts as none saved.
    passwordSaved = !password.empty();
    return ras::kSuccess;
}

// `byteCount` comes in as the usable size of the buffer and goes out as the size needed. A caller
// can thus ask with a buffer for one element, read the size from the failed call and come back
// with a larger one.
std::uint32_t RasSimulator::RasEnumEntriesA(std::string_view phonebook,
                                            std::span<std::uint8_t> entryNames,
                                            std::uint32_t& byteCount, std::uint32_t& entryCount) {
    // The caller's count may not exceed the real span; the check against `needed` further down
    // then also keeps the writes inside it.
    if (byteCount > entryNames.size()) return ras::kInvalidParameter;
    const auto* layout =
        FindLayout(ras::kEntryNameLayouts, settings_.entryNameSizes, ras::GetSize(entryNames));
    if (!layout) return ras::kInvalidSize;

    struct Listed {
        std::string name;
        std::string path;
        std::uint32_t flags;
    };
    std::vector<Listed> listed;
    auto list = [&](const std::string& path, std::uint32_t flags) -> bool {
        auto file = loadPhonebook(path);
        if (!file) return false;
        for (const auto& entry : file->entries()) listed.push_back({entry.name, path, flags});
        return true;
    };
    // Unlike findEntry, one unreadable phonebook fails the whole listing, as a partial list would
    // look complete. A missing file merely adds no entries.
    bool readable = true;
    if (phonebook.empty()) {
        readable = list(settings_.allUsersPhonebook, ras::kEntryInAllUsersPhonebook) &&
                   list(settings_.userPhonebook, ras::kEntryInUserPhonebook);
    } else {
        // A phonebook named by the caller has its entries flagged as the user's.
        readable = list(std::string(phonebook), ras::kEntryInUserPhonebook);
    }
    if (!readable) return ras::kCannotLoadPhonebook;

    const auto needed = static_cast<std::uint32_t>(listed.size() * layout->size);
    // Set before the size check, so the count is right even when the buffer is too small. Three
    // entries with a layout of 264 bytes need 792 bytes.
    entryCount = static_cast<std::uint32_t>(listed.size());
    if (byteCount < needed) {
        byteCount = needed;
        return ras::kBufferTooSmall;
    }
    byteCount = needed;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto element = entryNames.subspan(i * layout->size, layout->size);
        // Each element gets its own size word; the caller has to fill in only the first one.
        ras::PutSize(element, layout->size);
        ras::PutText(element, layout->entryName, listed[i].name);
        if (layout->flags) ras::PutWord(element, *layout->flags, listed[i].flags);
        if (layout->phonebookPath) ras::PutText(element, *layout->phonebookPath, listed[i].path);
    }
    return ras::kSuccess;
}

std::uint32_t RasSimulator::RasGetEntryPropertiesA(std::string_view phonebook,
                                                   std::string_view entryName,
                                                   std::span<std::uint8_t> entry,
                                                   std::uint32_t& entrySize) {
    if (entrySize > entry.size()) return ras::kInvalidParameter;
    // Tested before the size word, so a call that merely asks for the size, with `entrySize` at 0,
    // gets its answer without having prepared the structure.
    if (entrySize < settings_.entrySize) {
        entrySize = settings_.entrySize;
        return ras::kBufferTooSmall;
    }
    if (ras::GetSize(entry) != settings_.entrySize) return ras::kInvalidSize;
    auto found = findEntry(phonebook, entryName);
    if (!found) return ras::kCannotFindPhonebookEntry;
    auto structure = entry.first(settings_.entrySize);
    // The first four bytes are the size word checked above and stay. The rest is cleared because
    // FillEntry does not write the fields a phonebook does not keep, and old bytes would show
    // through.
    std::fill(structure.begin() + 4, structure.end(), std::uint8_t{0});
    FillEntry(found->entry, structure);
    entrySize = settings_.entrySize;
    return ras::kSuccess;
}

std::uint32_t RasSimulator::RasSetEntryPropertiesA(std::string_view phonebook,
                                                   std::string_view entryName,
                                                   std::span<const std::uint8_t> entry) {
    std::uint32_t result = ras::kSuccess;
    const std::string path = phonebookPath(phonebook);
    std::optional<PhonebookFile> file;
    // The order of these checks decides which error a call with several mistakes gets. The failure
    // set in the settings comes after the checks of the arguments but before the file is touched,
    // so a forced error changes no phonebook.
    if (entry.size() != settings_.entrySize || ras::GetSize(entry) != settings_.entrySize) {
        result = ras::kInvalidSize;
    } else if (!IsValidEntryName(entryName)) {
        result = ras::kInvalidName;
    } else if (settings_.setEntryResult != 0) {
        result = settings_.setEntryResult;
    } else if (!(file = loadPhonebook(path))) {
        result = ras::kCannotLoadPhonebook;
    } else {
        // The new lines replace the entry's old ones as a whole, so keys that EntryLines does not
        // write are lost from an existing entry. Other entries stay as they were.
        file->put({std::string(entryName), EntryLines(entry)});
        if (!writeFile(path, file->serialize())) result = ras::kCannotWritePhonebook;
    }
    journal("RasSetEntryPropertiesA entry=" + InQuotes(entryName) + " phonebook=" + InQuotes(path) +
            " size " + std::to_string(entry.size()) + " -> " + std::to_string(result));
    return result;
}

std::uint32_t RasSimulator::RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) {
    const std::string_view text = ErrorText(code);
    if (text.empty()) return ras::kInvalidParameter;
    // The extra character is for the closing zero: a text of 26 characters needs a buffer of 27. A
    // buffer that is too small is left untouched.
    if (buffer.size() < text.size() + 1) return ras::kBufferTooSmall;
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = '\0';
    return ras::kSuccess;
}

void RasSimulator::storeDialParams(std::string_view entryName, std::string_view userName,
                                   std::string_view password, std::string_view domain) {
    const std::string path = settings_.folder + std::string(kDialParamsFile);
    PhonebookFile store = loadPhonebook(path).value_or(PhonebookFile{});
    // Keys follow the spelling RasGetEntryDialParamsA looks up. Storing again replaces the three
    // values together, so an empty password removes a saved one.
    store.put({std::string(entryName),
               {"User=" + std::string(userName), "Password=" + std::string(password),
                "Domain=" + std::string(domain)}});
    if (!writeFile(path, store.serialize())) {
        // Reported by exception, unlike the service calls above, which return their error codes.
        throw Failure(ras::kCannotWritePhonebook, "DialUpSimulator", "Cannot write " + path);
    }
    std::error_code ignored;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
}

}  // namespace trv::rassim
