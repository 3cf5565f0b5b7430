#include "ServerAddress.h"

#include <algorithm>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

bool IsAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What a host name may hold: the characters of DNS and NetBIOS names, and any byte outside
// ASCII (an internationalised name in UTF-8, which the HTTP client converts).
bool IsHostNameCharacter(unsigned char c) {
    return IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

// An IPv6 address as it stands in brackets: hexadecimal digits, colons and the dots of an
// embedded IPv4 address, perhaps followed by "%" and a zone, percent-encoded or not
// ("fe80::1%25eth0", "fe80::1%eth0"); both are passed on as they are.
bool IsIPv6Literal(std::string_view text) {
    std::string_view zone;
    if (const std::size_t mark = text.find('%'); mark != std::string_view::npos) {
        zone = text.substr(mark + 1);
        text = text.substr(0, mark);
        if (zone.empty()) return false;
    }
    return text.find(':') != std::string_view::npos &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return IsHexDigit(c) || c == ':' || c == '.'; }) &&
           std::all_of(zone.begin(), zone.end(), [](unsigned char c) {
               return IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
           });
}

// How the address shows a character it must not hold.
std::string Describe(unsigned char c) {
    if (c == ' ') return "a blank";
    if (c == '\t') return "a tab";
    if (c < 0x20 || c == 0x7F) return "a control character";
    if (c == '@') return "\"@\" (a user name, which an address here must not carry)";
    if (c == '/') return "\"/\" (a path: the paths are the other keys of section APP)";
    return "\"" + std::string(1, static_cast<char>(c)) + "\"";
}

// The checks of one address. Every refusal quotes the address, so that the report shows what
// was read, except one with a user's name and password in it ("user:secret@host"), which the
// report and the log must not show.
class AddressReader {
  public:
    AddressReader(std::string_view text, const std::string& programTitle)
        : text_(text), programTitle_(programTitle) {}

    [[noreturn]] void refuse(const std::string& reason) const {
        std::string what = "IISIPAddress in section APP";
        if (text_.empty()) {
            what += " is empty";
        } else if (text_.find('@') == std::string_view::npos) {
            what += " is \"" + std::string(text_) + "\"";
        }
        throw Failure(error::kInvalidProcedureCall, programTitle_,
                      what + ": " + reason +
                          ". It must name the server as host, host:port or [IPv6 address]:port, "
                          "optionally after http:// or https://");
    }

    // "http", "https", or "" when the address names no scheme; the rest follows.
    std::string takeScheme(std::string_view& rest) const {
        const std::size_t mark = rest.find("://");
        if (mark == std::string_view::npos) return "";
        const std::string_view given = rest.substr(0, mark);
        rest.remove_prefix(mark + 3);
        if (EqualsIgnoringCase(given, "http")) return "http";
        if (EqualsIgnoringCase(given, "https")) return "https";
        refuse("the scheme \"" + std::string(given) + "://\" is neither http:// nor https://");
    }

    void checkHost(std::string_view host, bool portFollows) const {
        if (host.empty()) {
            refuse(portFollows ? "it names no server before the \":\" (an IPv6 address goes "
                                 "in brackets)"
                               : "it names no server");
        }
        if (host.front() == '[') {
            if (host.size() < 3 || host.back() != ']' ||
                !IsIPv6Literal(host.substr(1, host.size() - 2))) {
                refuse("the IPv6 address in brackets is malformed");
            }
            return;
        }
        for (unsigned char c : host) {
            if (!IsHostNameCharacter(c)) refuse("it holds " + Describe(c));
        }
    }

    void checkPort(std::string_view port) const {
        const bool digits = !port.empty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(),
                                        [](unsigned char c) { return c >= '0' && c <= '9'; });
        const int number = digits ? std::stoi(std::string(port)) : 0;
        if (number < 1 || number > 65535) {
            refuse("the port \"" + std::string(port) + "\" is not a number from 1 to 65535");
        }
    }

  private:
    std::string_view text_;
    const std::string& programTitle_;
};

}  // namespace

ServerAddress ReadServerAddress(std::string_view text, std::string_view schemeSetting,
                                const std::string& programTitle) {
    const AddressReader reader(text, programTitle);
    // First of all: in "user:secret@host" every other check would quote the secret.
    if (text.find('@') != std::string_view::npos) reader.refuse("it holds " + Describe('@'));
    std::string_view rest = text;
    const std::string ownScheme = reader.takeScheme(rest);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

    // The port follows the first colon after the host: after the brackets of an IPv6 address.
    const std::size_t bracketEnd = rest.empty() || rest.front() != '[' ? 0 : rest.find(']');
    const std::size_t colon =
        bracketEnd == std::string_view::npos ? std::string_view::npos : rest.find(':', bracketEnd);
    reader.checkHost(rest.substr(0, colon), colon != std::string_view::npos);
    if (colon != std::string_view::npos) reader.checkPort(rest.substr(colon + 1));

    if (!ownScheme.empty() && !schemeSetting.empty() &&
        !EqualsIgnoringCase(ownScheme, schemeSetting)) {
        throw Failure(error::kInvalidProcedureCall, programTitle,
                      "IISIPAddress in section APP begins with " + ownScheme +
                          ":// but Scheme in section SERVICE is " + std::string(schemeSetting) +
                          ": the two keys disagree; name the scheme in one of them only, or the "
                          "same in both");
    }
    std::string scheme = !ownScheme.empty()       ? ownScheme
                         : !schemeSetting.empty() ? ToLowerAscii(schemeSetting)
                                                  : "http";
    return {std::move(scheme), std::string(rest)};
}

}  // namespace trv::agent
