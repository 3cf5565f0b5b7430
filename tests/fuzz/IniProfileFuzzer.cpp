// The INI reader and writer on a settings file of any content: every value the file's own
// sections and keys name, and the agent's, is read and converted as the agent converts its
// numbers; then one value is written, and it must read back while every other value stays.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Configuration.h"
#include "FuzzCheck.h"
#include "MemoryFileSystem.h"
#include "ServerAddress.h"
#include "platform/Failure.h"
#include "posix/IconvCodec.h"
#include "posix/IniProfileService.h"

namespace {

using Setting = std::pair<std::string, std::string>;  // section, key

constexpr const char* kIniPath = "/agent/Parcelon.ini";
// Bounds the work for each input: three sections and two keys from the file can join the agent's
// own, which makes at most 6 * 6 = 36 settings, read once before and once after the write.
constexpr std::size_t kMostNames = 6;

// The section and key names the file holds (a few of them), and the agent's own.
std::vector<Setting> SettingsToRead(std::string_view file) {
    std::vector<std::string> sections{"APP", "SETUP", "SERVICE"};
    std::vector<std::string> keys{"IISIPAddress", "AckPollPeriodSeconds", "ConnectionType",
                                  "StallTimeout"};
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = std::min(file.find('\n', start), file.size());
        const std::string_view line = file.substr(start, end - start);
        start = end + 1;
        // Once the sections are full, a line starting with a bracket is tried as a key line
        // instead, so "[a=b" then gives the key "[a".
        if (line.starts_with('[') && sections.size() < kMostNames) {
            // For "[APP]" the bracket is found at 4, and the 3 characters from 1 on are taken.
            // Without a closing bracket the count becomes huge and substr cuts it to the rest of
            // the line.
            sections.emplace_back(line.substr(1, line.find(']') - 1));
        } else if (auto equals = line.find('=');
                   equals != std::string_view::npos && keys.size() < kMostNames) {
            keys.emplace_back(line.substr(0, equals));
        }
    }
    std::vector<Setting> settings;
    // Every section is paired with every key, so keys are also looked up in sections that do not
    // hold them.
    for (const std::string& section : sections) {
        for (const std::string& key : keys) settings.emplace_back(section, key);
    }
    return settings;
}

// Folds only the ASCII letters. Names of different lengths are unequal because std::equal is given
// both ends.
bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// Values come back in the order of settings, which lets the caller compare two readings index by
// index.
std::vector<std::string> ReadAll(trv::ProfileService& profile,
                                 const std::vector<Setting>& settings) {
    std::vector<std::string> values;
    for (const auto& [section, key] : settings) {
        values.push_back(profile.read(section, key, kIniPath));
        // The factor leaves room for UTF-8, where one code page byte can become three, as the euro
        // sign of windows-1252 does.
        trv::fuzz::Check(values.back().size() <= 3 * trv::ProfileService::kValueLength,
                         "a value longer than the longest value");
        try {
            // Refusing a value with a Failure is a valid outcome for both conversions. Another
            // kind of exception is not caught and ends the run.
            trv::agent::ConvertToInt16(values.back(), "Parcelon");
        } catch (const trv::Failure&) {
        }
        try {
            trv::agent::ReadServerAddress(values.back(), "", "Parcelon");
        } catch (const trv::Failure&) {
        }
        // Stands outside any try block, so encoding has to accept every value without a Failure.
        trv::agent::PercentEncode(values.back());
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trv::fuzz::Check;
    const std::string_view file = trv::fuzz::AsText(data, size);
    trv::fuzz::MemoryFileSystem files;
    files.files[kIniPath] = std::string(file);
    // Built on the first input and shared by later ones, while the file system and the profile
    // start anew each time.
    static const trv::posix::IconvCodec codec;
    trv::posix::IniProfileService profile(files, codec);

    const std::vector<Setting> settings = SettingsToRead(file);
    // Has to be read before the write below, as it is what the second reading is measured against.
    const std::vector<std::string> before = ReadAll(profile, settings);

    const Setting target{"APP", "IISIPAddress"};
    const std::string written = "10.0.0.1";
    Check(profile.write(target.first, target.second, written, kIniPath), "a write failed");
    Check(profile.read(target.first, target.second, kIniPath) == written,
          "a written value does not read back");
    const std::vector<std::string> after = ReadAll(profile, settings);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        // The file may spell the target as "[app]" and "iisipaddress". That is the same setting
        // under another case, so its value is expected to change.
        if (SameName(settings[i].first, target.first) &&
            SameName(settings[i].second, target.second))
            continue;
        Check(after[i] == before[i], "writing one value changed another");
    }
    return 0;
}
