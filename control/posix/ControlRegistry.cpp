/*
 * Keeps one small file per class name that holds the path of the module. Writing, removing and
 * reading all ask RegistrationRecordPath first, so they agree on the place while the environment
 * stays the same, and they stop when it gives none. Writing fills a temporary file and renames it
 * over the record.
 */
#include "ControlRegistry.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace trv::control {

std::optional<std::string> RegistrationRecordPath(const std::string& className) {
    std::string data;
    // A relative value is passed over as if unset, so the place does not depend on the working
    // directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        data = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    return data + "/trv/controls/" + className;
}

bool WriteRegistration(const std::string& className, const std::string& modulePath) {
    auto record = RegistrationRecordPath(className);
    if (!record) return false;
    std::error_code ec;
    fs::create_directories(fs::path(*record).parent_path(), ec);
    if (ec) return false;
    // A reader sees the old record or the new one, never half of one.
    const std::string temporary = *record + "." + std::to_string(::getpid()) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << modulePath << '\n';
        // Flushing brings a write error into the stream's state before the test, so a failed write
        // stops short of the rename.
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, *record, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

bool RemoveRegistration(const std::string& className) {
    auto record = RegistrationRecordPath(className);
    if (!record) return false;
    std::error_code ec;
    // A missing file sets no error here, so removing twice succeeds.
    fs::remove(*record, ec);
    return !ec;
}

std::optional<std::string> RegisteredModule(const std::string& className) {
    auto record = RegistrationRecordPath(className);
    if (!record) return std::nullopt;
    std::ifstream in(*record, std::ios::binary);
    std::string modulePath;
    if (!std::getline(in, modulePath) || modulePath.empty()) return std::nullopt;
    return modulePath;
}

}  // namespace trv::control
