#include "wire/IdempotencyKeyHeader.h"

namespace trv::wire {

std::string IdempotencyKeyHeaderValue(std::string_view key) {
    // Reserved and appended rather than concatenated: GCC 12 warns falsely at -O3 about a
    // literal put before a string.
    std::string value;
    value.reserve(key.size() + 2);
    value.push_back('"');
    value.append(key);
    value.push_back('"');
    return value;
}

std::optional<std::string> ParseIdempotencyKey(std::string_view headerValue) {
    std::string_view value = headerValue;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string key;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash in a quoted string stands before the character it escapes.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            key += value[i];
        }
    } else {
        key = std::string(value);
    }
    if (key.empty()) return std::nullopt;
    return key;
}

}  // namespace trv::wire
