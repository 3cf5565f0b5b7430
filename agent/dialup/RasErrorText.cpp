// Error codes of the dial-up service and of the system, as text for messages.

#include <algorithm>
#include <array>

#include "DialUpConnection.h"

namespace trv::agent {
namespace {

constexpr std::size_t kTextBufferSize = 512;
// Codes above this are the dial-up service's own.
constexpr std::int32_t kLastSystemCode = 600;

}  // namespace

std::string DialUpConnection::RASErrorText(std::int32_t code) {
    std::array<char, kTextBufferSize> buffer{};
    try {
        if (code <= kLastSystemCode) {
            const std::string text = messages_.messageText(code);
            std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
            return std::string(buffer.data());
        }
        service_.RasGetErrorStringA(static_cast<std::uint32_t>(code), buffer);
    } catch (const std::exception&) {
        // A text that cannot be had leaves the buffer as it was.
    }
    // The text ends at the first NUL; a buffer without one holds no usable text.
    auto end = std::find(buffer.begin(), buffer.end(), '\0');
    if (end == buffer.end()) return "";
    return fromAnsi(std::string(buffer.begin(), end));
}

}  // namespace trv::agent
