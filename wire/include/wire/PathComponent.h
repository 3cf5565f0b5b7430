#pragma once

#include <string>
#include <string_view>

namespace trv::wire {

// The last component of a path as Windows or Linux writes it: the part after its last
// backslash or slash, the whole path when it holds neither. A drive letter is no separator
// ("C:X.TXT" stays whole), so that a name holding one can be refused as such. The server
// names a queued file by it, and the agent stores a received one under it.
std::string LastPathComponent(std::string_view path);

}  // namespace trv::wire
