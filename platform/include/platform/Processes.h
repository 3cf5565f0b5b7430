#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

enum class WindowStyle { Hidden, Normal, Minimized };

// The exit code a process reports while it is still running.
inline constexpr std::int32_t kStillActive = 259;

// Child processes. A command is an argument vector, never a shell command line.
class Processes {
  public:
    virtual ~Processes() = default;

    // Starts the program and returns its process id; throws a Failure when it cannot.
    virtual std::int32_t start(const std::vector<std::string>& command, WindowStyle style,
                               bool willWait) = 0;
    // kStillActive while the process runs, its exit code once it has ended, and 0 when no
    // such process can be opened.
    virtual std::int32_t exitCode(std::int32_t processId) = 0;
};

}  // namespace trv
