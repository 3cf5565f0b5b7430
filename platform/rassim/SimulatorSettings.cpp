#include "SimulatorSettings.h"

#include <charconv>

#include "platform/Failure.h"

namespace trv::rassim {
namespace {

constexpr const char* kSource = "DialUpSimulator";

[[noreturn]] void Refuse(const std::string& variable, const std::string& value,
                         const std::string& expected) {
    throw Failure(error::kInvalidProcedureCall, kSource,
                  variable + " is \"" + value + "\"; it must be " + expected);
}

std::uint32_t ParseNumber(const std::string& variable, const std::string& text) {
    std::uint32_t value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc{} || end != text.data() + text.size()) {
        Refuse(variable, text, "a whole number");
    }
    return value;
}

std::vector<std::uint32_t> ParseSizes(const std::string& variable, const std::string& text) {
    std::vector<std::uint32_t> sizes;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string part = text.substr(start, comma - start);
        if (!part.empty()) sizes.push_back(ParseNumber(variable, part));
        start = comma + 1;
    }
    return sizes;
}

}  // namespace

SimulatorSettings SimulatorSettings::inFolder(const std::string& folder) {
    SimulatorSettings settings;
    settings.folder = folder;
    settings.allUsersPhonebook = folder + "/AllUsers/rasphone.pbk";
    settings.userPhonebook = folder + "/User/rasphone.pbk";
    return settings;
}

SimulatorSettings SimulatorSettings::fromEnvironment(const SystemInfo& system,
                                                     const std::string& defaultFolder) {
    auto read = [&](const char* name) { return system.environment(name); };
    std::string folder = read("TRV_RASSIM_DIR");
    SimulatorSettings settings = inFolder(folder.empty() ? defaultFolder : folder);

    if (auto path = read("TRV_RASSIM_PBK_ALLUSERS"); !path.empty()) {
        settings.allUsersPhonebook = path;
    }
    if (auto path = read("TRV_RASSIM_PBK_USER"); !path.empty()) settings.userPhonebook = path;
    if (auto text = read("TRV_RASSIM_DIAL"); !text.empty()) {
        settings.dialResult = ParseNumber("TRV_RASSIM_DIAL", text);
    }
    if (auto text = read("TRV_RASSIM_DIAL_DELAY_MS"); !text.empty()) {
        settings.dialDelay =
            std::chrono::milliseconds(ParseNumber("TRV_RASSIM_DIAL_DELAY_MS", text));
    }
    if (auto text = read("TRV_RASSIM_HANGUP_QUERIES"); !text.empty()) {
        settings.hangupQueries =
            text == "never" ? -1
                            : static_cast<int>(std::min<std::uint32_t>(
                                  ParseNumber("TRV_RASSIM_HANGUP_QUERIES", text), 1000000));
    }
    if (auto text = read("TRV_RASSIM_SET_ENTRY"); !text.empty()) {
        settings.setEntryResult = ParseNumber("TRV_RASSIM_SET_ENTRY", text);
    }
    if (auto text = read("TRV_RASSIM_DIALPARAMS_SIZES"); !text.empty()) {
        settings.dialParamsSizes = ParseSizes("TRV_RASSIM_DIALPARAMS_SIZES", text);
    }
    if (auto text = read("TRV_RASSIM_CONNSTATUS_SIZES"); !text.empty()) {
        settings.connStatusSizes = ParseSizes("TRV_RASSIM_CONNSTATUS_SIZES", text);
    }
    if (auto text = read("TRV_RASSIM_ENTRYNAME_SIZES"); !text.empty()) {
        settings.entryNameSizes = ParseSizes("TRV_RASSIM_ENTRYNAME_SIZES", text);
    }
    if (auto text = read("TRV_RASSIM_ENTRY_SIZE"); !text.empty()) {
        settings.entrySize = ParseNumber("TRV_RASSIM_ENTRY_SIZE", text);
        if (settings.entrySize < 1672) {
            Refuse("TRV_RASSIM_ENTRY_SIZE", text, "a RASENTRYA size of at least 1672");
        }
    }
    return settings;
}

}  // namespace trv::rassim
