#include "ServerFileName.h"

#include <array>

#include "base/Text.h"
#include "common/TextFiles.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

// The first dot ends the stem: "nul .tar.gz" gives "nul ", then "nul", which is a device.
bool IsReservedDevice(std::string_view component) {
    // The device name counts with any extension, and Windows drops blanks before the dot.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices) {
        if (EqualsIgnoringCase(stem, device)) return true;
    }
    // Exactly four characters with a last digit from 1 to 9, so "COM1" matches while "COM0" and
    // "COM10" do not.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        std::string_view port = stem.substr(0, 3);
        return EqualsIgnoringCase(port, "COM") || EqualsIgnoringCase(port, "LPT");
    }
    return false;
}

bool HoldsControlCharacter(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and count as below
        // 0x20 without the cast.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string StorableFileName(std::string_view receivedName, const std::string& source) {
    std::string component = LastPathComponent(receivedName);
    const char* why = nullptr;
    if (component.empty() || component == "." || component == "..") {
        why = "it names no file";
    } else if (component.front() == '.') {
        // Hidden on Linux, and the pattern of the store's own temporary files, which the next
        // store would sweep away as leftovers.
        why = "it begins with a dot";
    } else if (HoldsControlCharacter(receivedName)) {
        why = "it holds a control character";
    } else if (component.find(':') != std::string::npos) {
        why = "it holds a colon";
    } else if (IsReservedDevice(component)) {
        why = "it names a device";
    }
    if (why) {
        std::string shown(receivedName);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        throw Failure(error::kBadFileName, source,
                      "Bad file name or number: the server's file name \"" + shown +
                          "\" cannot be stored because " + why);
    }
    return component;
}

std::string PathInFolder(const std::string& folder, const std::string& fileName) {
    if (folder.empty()) return fileName;
    return TextFiles::AddBackslash(folder) + fileName;
}

}  // namespace trv::agent
