#pragma once

#include <vector>

#include "RasApiFunctions.h"
#include "platform/DialUpService.h"

namespace trv::win32 {

// The dial-up service on the system's Remote Access Service (rasapi32), ANSI forms. The
// structures go to the system as the caller built them, sizes and texts untouched, and the
// system's result codes come back as they are. The dial is synchronous (no notifier).
//
// A connection handle (HRASCONN) is pointer-sized and need not fit the interface's 32-bit
// RasHandle, so each one the system gives is kept in a table and known to callers by its
// place there (1, 2, ...). A handle stays in the table until the system says it no longer
// knows the connection (a status query answering 6); after that, and for a handle the
// system never gave, the service answers 6 itself.
class RasApiDialUpService final : public DialUpService {
  public:
    explicit RasApiDialUpService(RasApiFunctions functions = {}) : api_(functions) {}

    std::uint32_t RasDialA(std::string_view phonebook, std::span<const std::uint8_t> dialParams,
                           RasHandle& handle) override;
    std::uint32_t RasHangUpA(RasHandle handle) override;
    std::uint32_t RasGetConnectStatusA(RasHandle handle, std::span<std::uint8_t> status) override;
    std::uint32_t RasGetEntryDialParamsA(std::string_view phonebook,
                                         std::span<std::uint8_t> dialParams,
                                         bool& passwordSaved) override;
    std::uint32_t RasEnumEntriesA(std::string_view phonebook, std::span<std::uint8_t> entryNames,
                                  std::uint32_t& byteCount, std::uint32_t& entryCount) override;
    std::uint32_t RasGetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<std::uint8_t> entry,
                                         std::uint32_t& entrySize) override;
    std::uint32_t RasSetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<const std::uint8_t> entry) override;
    std::uint32_t RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) override;

  private:
    RasHandle remember(HRASCONN connection);
    // The system's handle for `handle`; null when the system never gave it or let it go.
    HRASCONN connectionOf(RasHandle handle) const;

    RasApiFunctions api_;
    std::vector<HRASCONN> connections_;  // RasHandle n is connections_[n - 1]
};

}  // namespace trv::win32
