#pragma once

#include <cstdint>

namespace trv::wire {

// The largest answer body the agent takes by default (its MaxAnswerMB setting), after any
// decompression; a longer answer fails the exchange. The server keeps every answer it builds
// under it.
inline constexpr int kDefaultMaxAnswerMB = 256;
inline constexpr std::uint64_t kDefaultMaxAnswerBytes = std::uint64_t{kDefaultMaxAnswerMB} << 20;

}  // namespace trv::wire
