#pragma once

#include <string>

#include "platform/TextCodec.h"

namespace trv::win32 {

// TextCodec on the system's code-page conversion (MultiByteToWideChar and
// WideCharToMultiByte). Code pages are named as elsewhere ("windows-1252", "cp850",
// "iso-8859-2", "1252") and used by their numbers.
class Win32Codec final : public TextCodec {
  public:
    // Throws a Failure when the system does not know the code page.
    explicit Win32Codec(const std::string& codePage = "windows-1252");

    std::string toUtf8(std::string_view ansi) const override;
    std::string fromUtf8(std::string_view utf8) const override;
    void selectCodePage(const std::string& codePage) override;
    std::string codePage() const override { return name_; }

  private:
    std::string name_;
    unsigned number_ = 0;
};

// The number of a named code page, or 0 when the name means nothing to the system.
unsigned CodePageNumber(const std::string& name);

}  // namespace trv::win32
