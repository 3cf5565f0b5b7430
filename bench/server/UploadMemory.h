#pragma once

#include <filesystem>

namespace trv::server::bench {

// What one large upload costs the server in memory: a trv-server process of its own takes
// uploads of 64 MB (one file, and many small files), and the growth of its peak resident
// memory (VmHWM in /proc) is set against the upload's size.
void PrintUploadMemory(const std::filesystem::path& folder);

}  // namespace trv::server::bench
