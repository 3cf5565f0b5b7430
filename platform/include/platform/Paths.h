#pragma once

#include <string_view>

namespace trv {

// The separator the programs add when they join folder and file names. Names that come
// from outside (order list lines, server file names) are split at both separators.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder that paths without a drive start from: "\" on Windows, "/" here.
inline constexpr std::string_view kDriveRoot{&kPathSeparator, 1};

}  // namespace trv
