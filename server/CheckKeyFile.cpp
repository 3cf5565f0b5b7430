#include "CheckKeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "CliFiles.h"
#include "PasswordHash.h"
#include "base/HexText.h"

namespace trv::server {

namespace {

// Written whole under a temporary name and then linked into place, so that a server starting
// beside this one never reads half a key; of two making it at once, the first link counts.
void CreateKeyFile(const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    const std::string text = RandomHex(32) + "\n";
    const bool written = fchmod(fd, 0600) == 0 &&
                         write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fsync(fd) == 0;
    close(fd);
    const bool linked = written && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    const int linkError = errno;
    unlink(temporary.c_str());
    if (!linked) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(linkError));
    }
}

}  // namespace

CheckKey LoadOrCreateCheckKey(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) CreateKeyFile(path);
    const auto bytes = BytesFromHex(ReadSecretFile(path));
    CheckKey key{};
    if (!bytes || bytes->size() != key.size()) {
        throw std::runtime_error(path + " must hold 64 hexadecimal digits (32 random bytes)");
    }
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace trv::server
