/*
 * Reads files into strings, with a stricter way for secrets that checks the file's mode before
 * reading it.
 */
#include "CliFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace trv::server {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Takes off every trailing CR and LF, so "pw\r\n\n" gives "pw", but keeps trailing spaces.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string ReadSecretFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read " + path);
    // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error(path + " must not be accessible to group or others");
    }
    return WithoutLineEnd(ReadWholeFile(path));
}

}  // namespace trv::server
