#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trv {

// The extra header lines a caller set on a request, checked so that none can end the line
// early or smuggle another header in.
class RequestHeaders {
  public:
    // Throws a Failure (with `failureSource`) for a name that is not an HTTP token or a value
    // holding a control character other than a tab. A header of the same name (letter case
    // ignored) is replaced.
    void set(const std::string& name, const std::string& value, const char* failureSource);
    void clear() { fields_.clear(); }

    // "Name: value" per header, in the order they were first set.
    std::vector<std::string> lines() const;

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace trv
