#pragma once

#include <cstdint>
#include <string_view>

namespace trv::rassim {

// The simulated service's text for one of its error codes (above 600), or "" for a code
// it does not know.
std::string_view ErrorText(std::uint32_t code);

}  // namespace trv::rassim
