#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace trv {

// Result codes of the dial-up service that callers test or that the service gives often.
namespace ras {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kBufferTooSmall = 603;
inline constexpr std::uint32_t kCannotOpenPhonebook = 621;
inline constexpr std::uint32_t kCannotLoadPhonebook = 622;
inline constexpr std::uint32_t kCannotFindPhonebookEntry = 623;
inline constexpr std::uint32_t kCannotWritePhonebook = 624;
inline constexpr std::uint32_t kInvalidSize = 632;
inline constexpr std::uint32_t kAuthenticationFailure = 691;
}  // namespace ras

// A dial-up connection handle; 0 is no connection.
using RasHandle = std::uint32_t;

// The operations of the dial-up (remote access) service the agent uses, on the service's
// published structures as byte buffers (layouts in RasStructures.h). Every text inside a
// structure or passed as an argument is ANSI, in the code page of the run. An empty
// phonebook is the default phonebook (for RasEnumEntriesA: every phonebook). Each
// operation returns 0 or an error code. The agent passes no dial extensions, no notifier,
// no device information and no reserved values, so the interface has none.
class DialUpService {
  public:
    virtual ~DialUpService() = default;

    // Dials the entry named in the RASDIALPARAMSA structure and returns when connected or
    // failed. The handle is filled in both cases and stays known until it is hung up.
    virtual std::uint32_t RasDialA(std::string_view phonebook,
                                   std::span<const std::uint8_t> dialParams, RasHandle& handle) = 0;
    virtual std::uint32_t RasHangUpA(RasHandle handle) = 0;
    // Fills a RASCONNSTATUSA whose dwSize is set; 6 once the handle is no longer known.
    virtual std::uint32_t RasGetConnectStatusA(RasHandle handle,
                                               std::span<std::uint8_t> status) = 0;
    // Fills the stored user name, password and domain of the entry named in the
    // RASDIALPARAMSA structure; 623 for an empty or unknown name.
    virtual std::uint32_t RasGetEntryDialParamsA(std::string_view phonebook,
                                                 std::span<std::uint8_t> dialParams,
                                                 bool& passwordSaved) = 0;
    // Lists the entries as RASENTRYNAMEA elements of the size the first element's dwSize
    // gives. `byteCount` holds the usable bytes of the buffer (at most its size) and comes
    // back with the bytes needed (603 when they exceed it); `entryCount` comes back with
    // the number of entries.
    virtual std::uint32_t RasEnumEntriesA(std::string_view phonebook,
                                          std::span<std::uint8_t> entryNames,
                                          std::uint32_t& byteCount, std::uint32_t& entryCount) = 0;
    // With `entrySize` 0 (or smaller than the service's RASENTRYA) answers 603 and the size
    // of the service's own RASENTRYA version; otherwise fills the entry's properties.
    virtual std::uint32_t RasGetEntryPropertiesA(std::string_view phonebook,
                                                 std::string_view entryName,
                                                 std::span<std::uint8_t> entry,
                                                 std::uint32_t& entrySize) = 0;
    // Creates the entry, or overwrites every property of an entry of that name, from a
    // RASENTRYA of the service's size (the span's size).
    virtual std::uint32_t RasSetEntryPropertiesA(std::string_view phonebook,
                                                 std::string_view entryName,
                                                 std::span<const std::uint8_t> entry) = 0;
    // The service's text for a code above 600, with its terminating NUL, into `buffer`.
    virtual std::uint32_t RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) = 0;
};

}  // namespace trv
