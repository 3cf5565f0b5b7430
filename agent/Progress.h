#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowToolkit.h"

namespace trv::agent {

// The progress window of the connection phase: numbered steps, each a bar value and a
// title. Shown only while active (from the start of the run until the login succeeded).
class Progress {
  public:
    explicit Progress(WindowToolkit& windows) : windows_(windows) {}

    void ShowProgressStep(std::int16_t step);

    bool active() const { return active_; }
    void setActive(bool active) { active_ = active; }
    std::int16_t PBValue() const { return value_; }

  private:
    WindowToolkit& windows_;
    bool active_ = false;
    std::int16_t value_ = 0;
    std::string title_;
};

}  // namespace trv::agent
