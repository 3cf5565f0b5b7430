#pragma once

#include <string>
#include <string_view>

namespace trv {

// Converts between the program's internal UTF-8 text and the ANSI code page that text
// files, the INI service and the dial-up service use (windows-1252 unless configured).
class TextCodec {
  public:
    virtual ~TextCodec() = default;

    virtual std::string toUtf8(std::string_view ansi) const = 0;
    // The same for a text that is no longer needed: a text that converts to itself (ASCII
    // alone, in most code pages) is handed back without a copy. An order file is read this
    // way twice per upload.
    virtual std::string takeAsUtf8(std::string ansi) const { return toUtf8(ansi); }
    // Characters the code page cannot hold become "?", as the Windows conversion does.
    virtual std::string fromUtf8(std::string_view utf8) const = 0;

    // Switches to another code page (a name iconv or Windows knows, e.g. "windows-1250").
    // Throws a Failure for a code page the platform does not know, keeping the old one.
    virtual void selectCodePage(const std::string& codePage) = 0;
    // The name of the code page in use, as it was selected.
    virtual std::string codePage() const = 0;
};

}  // namespace trv
