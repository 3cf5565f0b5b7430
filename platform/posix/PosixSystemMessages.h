#pragma once

#include "platform/SystemMessages.h"

namespace trv::posix {

// The system's error texts: the C library's text for the errno that matches a Windows
// system error code, or "Error N" for a code without one.
class PosixSystemMessages final : public SystemMessages {
  public:
    std::string messageText(std::int32_t code) const override;
};

}  // namespace trv::posix
