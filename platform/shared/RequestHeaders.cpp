#include "RequestHeaders.h"

#include <algorithm>
#include <string_view>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv {
namespace {

bool IsTokenCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Bytes from 0x80 up pass, which needs the unsigned cast; carriage return and line feed fail, so a
// value cannot start a new line.
bool IsFieldValueCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

}  // namespace

void RequestHeaders::set(const std::string& name, const std::string& value,
                         const char* failureSource) {
    // The empty name needs its own test because all_of is true for an empty range; an empty value
    // is accepted for that reason.
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenCharacter)) {
        throw Failure(error::kInvalidProcedureCall, failureSource,
                      "\"" + name + "\" is not a header name");
    }
    if (!std::all_of(value.begin(), value.end(), IsFieldValueCharacter)) {
        throw Failure(error::kInvalidProcedureCall, failureSource,
                      "The value of header " + name + " holds a control character");
    }
    for (auto& field : fields_) {
        if (EqualsIgnoringCase(field.first, name)) {
            // The new spelling of the name is taken too, but the header keeps its place in the
            // order.
            field = {name, value};
            return;
        }
    }
    fields_.emplace_back(name, value);
}

std::vector<std::string> RequestHeaders::lines() const {
    std::vector<std::string> result;
    result.reserve(fields_.size());
    for (const auto& [name, value] : fields_) result.push_back(name + ": " + value);
    return result;
}

}  // namespace trv
