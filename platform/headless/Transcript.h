#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace trv::headless {

// Writes the headless transcript: one JSON object per window action, one line each,
// flushed at once so that a watching program sees it as it happens.
class Transcript {
  public:
    using Value = std::variant<std::string_view, long long, bool>;
    using Field = std::pair<std::string_view, Value>;

    explicit Transcript(std::ostream& out) : out_(out) {}

    void write(std::initializer_list<Field> fields);

  private:
    std::ostream& out_;
};

// The JSON string literal of a UTF-8 text, quotation marks included.
std::string JsonString(std::string_view text);

// The address with the value of every Password query parameter replaced by "***", for
// showing an address that carries a dealer's password.
std::string RedactPassword(std::string_view address);

}  // namespace trv::headless
