#pragma once

#include <string>
#include <string_view>

namespace trv {

// The temporary files the stores write before renaming them into place. Their names follow
// one pattern of ours, ".trv-<12 random letters or digits>.tmp": hidden on Linux, never taken
// for an acknowledgement or a download by the business program, of a fixed short length
// whatever the final name's, and recognisable when a killed run left one behind.
std::string NewTemporaryFileName();

// True when `name` (a file name without folder) follows that pattern.
bool IsTemporaryFileName(std::string_view name);

}  // namespace trv
