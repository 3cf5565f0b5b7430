#pragma once

#include <string>

#include "platform/TextCodec.h"

namespace trv::posix {

// TextCodec on iconv. Bytes the code page leaves undefined (0x81 in windows-1252, say) are
// carried through as the Unicode character of the same number, as Windows does, so that
// reading and writing a file back never loses a byte.
class IconvCodec final : public TextCodec {
  public:
    // Throws a Failure when iconv does not know the code page.
    explicit IconvCodec(std::string codePage = "windows-1252");

    std::string toUtf8(std::string_view ansi) const override;
    std::string takeAsUtf8(std::string ansi) const override;
    std::string fromUtf8(std::string_view utf8) const override;
    void selectCodePage(const std::string& codePage) override;
    std::string codePage() const override { return codePage_; }

  private:
    // True when the code page gives the byte no character.
    bool leavesUndefined(unsigned char byte) const;

    std::string codePage_;
    // The code page writes the 128 ASCII characters as their own bytes, so that a text of
    // ASCII alone is the same in it and in UTF-8 and needs no conversion.
    bool asciiAsItself_ = false;
};

}  // namespace trv::posix
