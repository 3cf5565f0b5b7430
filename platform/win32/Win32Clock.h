#pragma once

#include "platform/Clock.h"

namespace trv::win32 {

class Win32Clock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    // The user's short date and long time formats.
    std::string localDateTimeText() const override;
};

}  // namespace trv::win32
