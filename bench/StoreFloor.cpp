// The least a program can do to store a set of files durably, as the reference for the
// agent's stores: every file is written under a temporary name, the file system is flushed
// once, then every file is renamed into place and the folder is flushed.
//
//     store_floor PACK FOLDER
//
// PACK holds the files one after another, each as its name, a line feed, its length in
// decimal, a line feed, and its bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

struct PackedFile {
    std::string name;
    std::string_view bytes;
};

std::vector<PackedFile> Unpack(std::string_view pack) {
    std::vector<PackedFile> files;
    while (!pack.empty()) {
        const std::size_t nameEnd = pack.find('\n');
        const std::size_t sizeEnd = pack.find('\n', nameEnd + 1);
        if (nameEnd == std::string_view::npos || sizeEnd == std::string_view::npos) break;
        const std::size_t size = std::stoul(std::string(pack.substr(nameEnd + 1, sizeEnd)));
        files.push_back({std::string(pack.substr(0, nameEnd)), pack.substr(sizeEnd + 1, size)});
        pack.remove_prefix(sizeEnd + 1 + size);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_floor PACK FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string folder = std::string(argv[2]) + "/";
    const std::vector<PackedFile> files = Unpack(pack);

    for (const PackedFile& file : files) {
        const std::string temporary = folder + "." + file.name + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, file.bytes) || ::close(fd) != 0) return 1;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::syncfs(folderFd) != 0) return 1;
    for (const PackedFile& file : files) {
        const std::string temporary = folder + "." + file.name + ".tmp";
        if (::rename(temporary.c_str(), (folder + file.name).c_str()) != 0) return 1;
    }
    if (::fsync(folderFd) != 0) return 1;
    ::close(folderFd);
    return 0;
}
