#pragma once

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>

#include "FakePlatform.h"
#include "InstallerRun.h"
#include "platform/Paths.h"

namespace trv::test {
using namespace trv::installer;

// The real file system, except that a copy over a read-only file is refused whoever runs
// the test (root may write anywhere here; on Windows nobody overwrites a read-only file).
class ReadOnlyRespectingFiles final : public FileSystem {
  public:
    explicit ReadOnlyRespectingFiles(FileSystem& inner) : inner_(inner) {}

    std::string readFile(const std::string& path) override { return inner_.readFile(path); }
    void writeFile(const std::string& path, std::string_view bytes) override {
        inner_.writeFile(path, bytes);
    }
    void writeFileDurably(const std::string& path, std::string_view bytes) override {
        inner_.writeFileDurably(path, bytes);
    }
    void appendFile(const std::string& path, std::string_view bytes) override {
        inner_.appendFile(path, bytes);
    }
    void removeFile(const std::string& path) override { inner_.removeFile(path); }
    void renameFile(const std::string& from, const std::string& to) override {
        inner_.renameFile(from, to);
    }
    bool exists(const std::string& path) override { return inner_.exists(path); }
    std::optional<std::uint64_t> fileSize(const std::string& path) override {
        return inner_.fileSize(path);
    }
    std::optional<DirectoryEntry> findEntry(const std::string& path) override {
        return inner_.findEntry(path);
    }
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override {
        return inner_.listFolder(folder);
    }
    bool readableByOthers(const std::string& path) override {
        return inner_.readableByOthers(path);
    }
    void copyFile(const std::string& from, const std::string& to) override {
        struct stat info {};
        if (::stat(to.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
            throw Failure(error::kPermissionDenied, "TRVInstall", "Permission denied: " + to);
        }
        inner_.copyFile(from, to);
    }
    void createFolder(const std::string& path) override { inner_.createFolder(path); }
    void removeFolder(const std::string& path) override { inner_.removeFolder(path); }
    void clearAttributes(const std::string& path) override { inner_.clearAttributes(path); }

  private:
    FileSystem& inner_;
};

// A package folder (the installer's folder) and an RX4 installation, both temporary, and
// an installer run over them with fake windows and processes.
class InstallerFixture {
  public:
    InstallerFixture() {
        std::filesystem::create_directories(packageDir() + "/Files/TRV");
        std::filesystem::create_directories(rx4Dir());
        folder.write("rx4/rx4.exe", "RX4");
        folder.write("pkg/zorActiveX.ocx", "control v2");
    }

    std::string packageDir() const { return folder.file("pkg"); }
    std::string rx4Dir() const { return folder.file("rx4"); }
    std::string targetDir() const { return rx4Dir() + kSeparator + "trv_zor" + kSeparator; }

    void writeSettings(const std::string& text) const { folder.write("pkg/TRVInstall.ini", text); }
    void writePackageFile(const std::string& name, const std::string& bytes) const {
        folder.write("pkg/Files/TRV/" + name, bytes);
    }

    // `words`: the command line as the words the system hands over, where it does.
    InstallerRun makeRun(const std::string& commandLine,
                         std::optional<std::vector<std::string>> words = std::nullopt) const {
        return InstallerRun(platform, {packageDir(), "TRVInstall", commandLine, folder.path(),
                                       defaultRegisterCommand, std::move(words)});
    }

    // Hides a file of the package folder: on Linux its name starts with "." already; on
    // Windows the attribute is set.
    void hidePackageFile([[maybe_unused]] const std::string& name) const {
#ifdef _WIN32
        SetFileAttributesW(std::filesystem::path(folder.file("pkg/Files/TRV/" + name)).c_str(),
                           FILE_ATTRIBUTE_HIDDEN);
#endif
    }

    static constexpr char kSeparator = kPathSeparator;

    TempFolder folder;
    FakePlatform fake;
    ReadOnlyRespectingFiles files{fake.files};
    Platform platform{files,      fake.profile, fake.processes, fake.clock,  fake.system,
                      fake.shell, fake.windows, fake.codec,     fake.secrets};
    std::string defaultRegisterCommand;
};

}  // namespace trv::test
