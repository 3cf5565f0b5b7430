#include "RasApiDialUpService.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/RasStructures.h"

namespace trv::win32 {
namespace {

// A caller's structure copied into storage aligned for the system's structures (no field
// is aligned beyond 8 bytes), and copied back after the call when the system writes into
// it. The copy is wiped when it goes: dial parameters carry a password.
class AlignedStructure {
  public:
    explicit AlignedStructure(std::span<const std::uint8_t> bytes)
        : words_((bytes.size() + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t)),
          size_(bytes.size()) {
        if (size_ > 0) std::memcpy(words_.data(), bytes.data(), size_);
    }
    AlignedStructure(const AlignedStructure&) = delete;
    AlignedStructure& operator=(const AlignedStructure&) = delete;
    ~AlignedStructure() {
        if (!words_.empty()) SecureZeroMemory(words_.data(), words_.size() * sizeof(words_[0]));
    }

    // The structure as the system takes it; null for an empty one.
    template <typename Structure>
    Structure* as() {
        return size_ > 0 ? reinterpret_cast<Structure*>(words_.data()) : nullptr;
    }
    void copyTo(std::span<std::uint8_t> bytes) const {
        if (size_ > 0) std::memcpy(bytes.data(), words_.data(), std::min(size_, bytes.size()));
    }

  private:
    std::vector<std::uint64_t> words_;
    std::size_t size_;
};

// An ANSI text argument with its terminating NUL; an empty text is no text (null), which
// the system reads as the default phonebook or no entry name.
class TextArgument {
  public:
    explicit TextArgument(std::string_view text) {
        if (!text.empty()) text_.emplace(text);
    }
    const char* get() const { return text_ ? text_->c_str() : nullptr; }

  private:
    std::optional<std::string> text_;
};

// A structure the system reads or fills by its dwSize must hold that many bytes; one that
// claims more is refused as the system refuses a size it does not know, before the system
// could read or write past its end.
bool HoldsItsOwnSize(std::span<const std::uint8_t> structure) {
    return structure.size() >= sizeof(DWORD) && ras::GetSize(structure) <= structure.size();
}

DWORD ByteCount(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

}  // namespace

std::uint32_t RasApiDialUpService::RasDialA(std::string_view phonebook,
                                            std::span<const std::uint8_t> dialParams,
                                            RasHandle& handle) {
    handle = 0;
    if (!HoldsItsOwnSize(dialParams)) return ras::kInvalidSize;
    AlignedStructure params(dialParams);
    const TextArgument book(phonebook);
    // Notifier type 0 with no notifier: the call returns when connected or failed.
    HRASCONN connection = nullptr;
    const DWORD result =
        api_.dial(nullptr, book.get(), params.as<RASDIALPARAMSA>(), 0, nullptr, &connection);
    handle = remember(connection);
    return result;
}

std::uint32_t RasApiDialUpService::RasHangUpA(RasHandle handle) {
    const HRASCONN connection = connectionOf(handle);
    if (!connection) return ras::kInvalidHandle;
    return api_.hangUp(connection);
}

std::uint32_t RasApiDialUpService::RasGetConnectStatusA(RasHandle handle,
                                                        std::span<std::uint8_t> status) {
    const HRASCONN connection = connectionOf(handle);
    if (!connection) return ras::kInvalidHandle;
    if (!HoldsItsOwnSize(status)) return ras::kInvalidSize;
    AlignedStructure structure(status);
    const DWORD result = api_.getConnectStatus(connection, structure.as<RASCONNSTATUSA>());
    structure.copyTo(status);
    // The system has let the connection go; it may give the same handle to a new one.
    if (result == ras::kInvalidHandle) connections_[handle - 1] = nullptr;
    return result;
}

std::uint32_t RasApiDialUpService::RasGetEntryDialParamsA(std::string_view phonebook,
                                                          std::span<std::uint8_t> dialParams,
                                                          bool& passwordSaved) {
    passwordSaved = false;
    if (!HoldsItsOwnSize(dialParams)) return ras::kInvalidSize;
    AlignedStructure params(dialParams);
    const TextArgument book(phonebook);
    BOOL saved = FALSE;
    const DWORD result = api_.getEntryDialParams(book.get(), params.as<RASDIALPARAMSA>(), &saved);
    params.copyTo(dialParams);
    passwordSaved = saved != FALSE;
    return result;
}

std::uint32_t RasApiDialUpService::RasEnumEntriesA(std::string_view phonebook,
                                                   std::span<std::uint8_t> entryNames,
                                                   std::uint32_t& byteCount,
                                                   std::uint32_t& entryCount) {
    // The system writes at most the byte count it is given, and reads the first element's
    // dwSize even when that is larger (the size probe passes 4 bytes and a count of 0).
    AlignedStructure names(entryNames);
    const TextArgument book(phonebook);
    DWORD bytes = std::min<DWORD>(byteCount, ByteCount(entryNames.size()));
    DWORD count = 0;
    const DWORD result =
        api_.enumEntries(nullptr, book.get(), names.as<RASENTRYNAMEA>(), &bytes, &count);
    names.copyTo(entryNames);
    byteCount = bytes;
    entryCount = count;
    return result;
}

std::uint32_t RasApiDialUpService::RasGetEntryPropertiesA(std::string_view phonebook,
                                                          std::string_view entryName,
                                                          std::span<std::uint8_t> entry,
                                                          std::uint32_t& entrySize) {
    AlignedStructure structure(entry);
    const TextArgument book(phonebook);
    const TextArgument name(entryName);
    DWORD size = std::min<DWORD>(entrySize, ByteCount(entry.size()));
    const DWORD result = api_.getEntryProperties(book.get(), name.get(), structure.as<RASENTRYA>(),
                                                 &size, nullptr, nullptr);
    structure.copyTo(entry);
    entrySize = size;
    return result;
}

std::uint32_t RasApiDialUpService::RasSetEntryPropertiesA(std::string_view phonebook,
                                                          std::string_view entryName,
                                                          std::span<const std::uint8_t> entry) {
    AlignedStructure structure(entry);
    const TextArgument book(phonebook);
    const TextArgument name(entryName);
    return api_.setEntryProperties(book.get(), name.get(), structure.as<RASENTRYA>(),
                                   ByteCount(entry.size()), nullptr, 0);
}

std::uint32_t RasApiDialUpService::RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) {
    return api_.getErrorString(code, buffer.empty() ? nullptr : buffer.data(),
                               ByteCount(buffer.size()));
}

RasHandle RasApiDialUpService::remember(HRASCONN connection) {
    if (!connection) return 0;
    auto known = std::find(connections_.begin(), connections_.end(), connection);
    if (known == connections_.end()) known = connections_.insert(connections_.end(), connection);
    return static_cast<RasHandle>(known - connections_.begin() + 1);
}

HRASCONN RasApiDialUpService::connectionOf(RasHandle handle) const {
    if (handle == 0 || handle > connections_.size()) return nullptr;
    return connections_[handle - 1];
}

}  // namespace trv::win32
