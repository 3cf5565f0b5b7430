#pragma once

#include <string>

namespace trv::server {

// A whole file as bytes; throws when it cannot be read.
std::string ReadWholeFile(const std::string& path);
std::string WithoutLineEnd(std::string text);
// The first line of a file that holds a secret, which must not be accessible to group or
// others (a file anyone may read is no place for a password).
std::string ReadSecretFile(const std::string& path);

}  // namespace trv::server
