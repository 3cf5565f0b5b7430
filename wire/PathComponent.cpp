/*
 * Cuts a path after its last backslash or slash, and returns it whole if it has neither.
 */
#include "wire/PathComponent.h"

namespace trv::wire {

std::string LastPathComponent(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace trv::wire
