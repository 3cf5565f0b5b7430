#pragma once

#include <string>
#include <string_view>

namespace trv {

// How a settings (INI) file is written, as Windows' profile functions tell it: by its byte
// order mark, or, without one, by the zero bytes UTF-16 gives text of the Latin letters.
enum class SettingsForm {
    Ansi,           // the code page's bytes (no mark)
    Utf8Marked,     // EF BB BF, then UTF-8
    Utf16LeMarked,  // FF FE, then UTF-16 little-endian
    Utf16BeMarked,  // FE FF, then UTF-16 big-endian
    Utf16Le,        // UTF-16 little-endian without a mark
    Utf16Be,        // UTF-16 big-endian without a mark
};

// A settings file's text: the code page's bytes as they are for Ansi, UTF-8 (without the
// mark) for every other form.
struct SettingsText {
    SettingsForm form = SettingsForm::Ansi;
    std::string text;
};

SettingsText ReadSettingsText(std::string bytes);

// `text` (as SettingsText holds it) written back in `form`, with its mark where it had one.
std::string WriteSettingsText(SettingsForm form, std::string_view text);

// True for a form whose text is UTF-8 rather than the code page's bytes.
inline bool IsUnicodeForm(SettingsForm form) {
    return form != SettingsForm::Ansi;
}

}  // namespace trv
