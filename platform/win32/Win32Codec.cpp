#include "Win32Codec.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "Win32Text.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::win32 {
namespace {

struct NamedCodePage {
    std::string_view name;
    unsigned number;
};

// Names that carry no number of their own, or a number other than the code page's.
constexpr std::array<NamedCodePage, 12> kNamedCodePages{{
    {"us-ascii", 20127},
    {"ascii", 20127},
    {"utf-8", CP_UTF8},
    {"utf8", CP_UTF8},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"shift_jis", 932},
    {"gb2312", 936},
    {"gbk", 936},
    {"big5", 950},
    {"euc-kr", 949},
    {"latin1", 28591},
}};

// The number behind a prefix ("1252" after "windows-"), or 0.
unsigned NumberAfter(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return 0;
    text.remove_prefix(prefix.size());
    if (text.empty() || text.size() > 5) return 0;
    unsigned number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

}  // namespace

unsigned CodePageNumber(const std::string& name) {
    const std::string lower = ToLowerAscii(name);
    for (const NamedCodePage& entry : kNamedCodePages) {
        if (entry.name == lower) return entry.number;
    }
    for (std::string_view prefix : {"windows-", "cp", "ibm", "x-cp", ""}) {
        if (unsigned number = NumberAfter(lower, prefix)) return number;
    }
    if (unsigned part = NumberAfter(lower, "iso-8859-"); part >= 1 && part <= 16) {
        return 28590 + part;
    }
    return 0;
}

Win32Codec::Win32Codec(const std::string& codePage) {
    selectCodePage(codePage);
}

void Win32Codec::selectCodePage(const std::string& codePage) {
    unsigned number = CodePageNumber(codePage);
    // The check comes before either field is assigned, so a failed selection leaves the earlier
    // code page in use.
    if (number == 0 || !IsValidCodePage(number)) {
        throw Failure(error::kInvalidProcedureCall, "TextCodec", "Unknown code page: " + codePage);
    }
    name_ = codePage;
    number_ = number;
}

std::string Win32Codec::toUtf8(std::string_view ansi) const {
    return Narrow(ToWide(number_, ansi));
}

std::string Win32Codec::fromUtf8(std::string_view utf8) const {
    // Without best fit, a character the code page lacks becomes "?" instead of a look-alike
    // (a full-width solidus would otherwise become a path separator).
    const unsigned long flags = number_ == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    return FromWide(number_, flags, Widen(utf8));
}

}  // namespace trv::win32
