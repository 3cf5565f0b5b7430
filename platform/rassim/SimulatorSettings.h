#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/RasStructures.h"
#include "platform/SystemInfo.h"

namespace trv::rassim {

// How the simulated dial-up service behaves. Tests set the fields; the agent reads them
// from the environment (fromEnvironment, the variable names are beside each field).
struct SimulatorSettings {
    // TRV_RASSIM_DIR: the phonebook files, the connection state and the journal.
    std::string folder;
    // TRV_RASSIM_PBK_ALLUSERS, TRV_RASSIM_PBK_USER: the two phonebook files (defaults
    // AllUsers/rasphone.pbk and User/rasphone.pbk in the folder). The default phonebook is
    // the one for all users.
    std::string allUsersPhonebook;
    std::string userPhonebook;

    // TRV_RASSIM_DIAL: the result of every dial of an existing entry (0 connects).
    std::uint32_t dialResult = 0;
    // TRV_RASSIM_DIAL_DELAY_MS: how long a dial takes.
    std::chrono::milliseconds dialDelay{0};
    // TRV_RASSIM_HANGUP_QUERIES: status queries a hung-up connection still answers before
    // it is gone; "never" (-1) keeps it forever.
    int hangupQueries = 1;
    // TRV_RASSIM_SET_ENTRY: a result that refuses every RasSetEntryPropertiesA (0: accept).
    std::uint32_t setEntryResult = 0;

    // TRV_RASSIM_DIALPARAMS_SIZES, TRV_RASSIM_CONNSTATUS_SIZES, TRV_RASSIM_ENTRYNAME_SIZES:
    // the structure sizes accepted (comma-separated lists).
    // By default every size of the build's layouts (RASDIALPARAMSA: 1060, 1052, 816; the
    // newest is 1064 in a 64-bit Windows build).
    std::vector<std::uint32_t> dialParamsSizes{ras::kDialParamsLayouts[0].size,
                                               ras::kDialParamsLayouts[1].size,
                                               ras::kDialParamsLayouts[2].size};
    std::vector<std::uint32_t> connStatusSizes{288, 160, 64};
    std::vector<std::uint32_t> entryNameSizes{532, 264, 28};
    // TRV_RASSIM_ENTRY_SIZE: the size of the service's own RASENTRYA version.
    std::uint32_t entrySize = 2088;

    // Settings for a simulator whose files live in `folder`.
    static SimulatorSettings inFolder(const std::string& folder);
    // From the environment; `defaultFolder` when TRV_RASSIM_DIR is not set. Throws a
    // Failure for a value that is not what its variable takes.
    static SimulatorSettings fromEnvironment(const SystemInfo& system,
                                             const std::string& defaultFolder);
};

}  // namespace trv::rassim
