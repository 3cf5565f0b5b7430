#pragma once

#include <cstdint>
#include <string>

namespace trv {

// The operating system's message texts for its own error codes.
class SystemMessages {
  public:
    virtual ~SystemMessages() = default;

    // The text (UTF-8) for a system error code, ending in CR LF as the system's texts do;
    // "" when the system has none.
    virtual std::string messageText(std::int32_t code) const = 0;
};

}  // namespace trv
