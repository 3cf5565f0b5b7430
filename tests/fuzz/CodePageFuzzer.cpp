// The conversion between the ANSI code pages and the program's UTF-8. The input's first
// byte picks a code page; the rest is read once as a file's ANSI bytes and once as UTF-8
// text to be written to a file. A file read and written back keeps every byte, or in code
// pages that combine marks with letters, its text.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "Utf8.h"
#include "posix/IconvCodec.h"

namespace {

// What reading a file's bytes and writing them back keeps.
enum class Kept {
    Bytes,       // every byte
    Text,        // the text: a letter and its combining mark may come back as one byte
    Characters,  // multi-byte code page: no more than that the text read is UTF-8
};

struct CodePage {
    const char* name;
    Kept kept;
};

constexpr std::array<CodePage, 11> kCodePages{{
    {"windows-1252", Kept::Bytes},
    {"windows-1250", Kept::Bytes},
    {"windows-1251", Kept::Bytes},
    {"windows-1253", Kept::Bytes},
    {"windows-1254", Kept::Bytes},
    {"windows-1255", Kept::Text},
    {"windows-1256", Kept::Bytes},
    {"windows-1257", Kept::Bytes},
    {"windows-1258", Kept::Text},
    {"CP874", Kept::Bytes},
    {"CP932", Kept::Characters},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trv::fuzz::Check;
    if (size == 0) return 0;
    const CodePage& page = kCodePages[data[0] % kCodePages.size()];
    const std::string_view text = trv::fuzz::AsText(data + 1, size - 1);
    static std::array<std::unique_ptr<trv::posix::IconvCodec>, kCodePages.size()> codecs;
    auto& codec = codecs[data[0] % kCodePages.size()];
    if (!codec) codec = std::make_unique<trv::posix::IconvCodec>(page.name);

    const std::string utf8 = codec->toUtf8(text);
    Check(trv::fuzz::IsUtf8(utf8), "a file's text read is not UTF-8");
    if (page.kept == Kept::Bytes) {
        Check(codec->fromUtf8(utf8) == text, "a file read and written back lost a byte");
    } else if (page.kept == Kept::Text) {
        Check(codec->toUtf8(codec->fromUtf8(utf8)) == utf8,
              "a file read and written back changed its text");
    }
    codec->fromUtf8(text);
    return 0;
}
