#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Transcript.h"

namespace trv::headless {

// Lines written through a writer that may block for good (a pipe nobody reads) or fail (a
// pipe whose reader is gone), without ever holding the program up longer than `bound` per
// line: the blocking write happens on a thread of its own. A line that is not written within
// the bound, or whose write fails, is dropped, and so is every line after it.
class BoundedOutput final : public TranscriptOutput {
  public:
    // Writes all the bytes or returns false; it may block.
    using Write = std::function<bool(std::string_view bytes)>;

    BoundedOutput(Write write, std::chrono::milliseconds bound);
    ~BoundedOutput() override;
    BoundedOutput(const BoundedOutput&) = delete;
    BoundedOutput& operator=(const BoundedOutput&) = delete;

    bool writeLine(std::string_view line) override;

  private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds bound_;
    std::thread writer_;
    bool dropping_ = false;
};

}  // namespace trv::headless
