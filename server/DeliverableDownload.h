#pragma once

#include <string>
#include <string_view>

namespace trv::server {

// Throws when the file at `path` could never reach an agent: a list answer that carries it
// alone (in base64, with the record's markup) would be larger than the answer the agent
// takes by default, so every poll would fail on it and it would stay queued for good. Looks
// at the file's size only, before anything reads it.
void RefuseUndeliverableDownload(const std::string& path, std::string_view storedName,
                                 std::string_view description);

}  // namespace trv::server
