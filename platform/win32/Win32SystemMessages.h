#pragma once

#include "platform/SystemMessages.h"

namespace trv::win32 {

// The system message table's texts, with the CR LF the system ends them with.
class Win32SystemMessages final : public SystemMessages {
  public:
    std::string messageText(std::int32_t code) const override;
};

}  // namespace trv::win32
