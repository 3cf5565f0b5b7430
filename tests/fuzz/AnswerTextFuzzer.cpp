// An answer as the HTTP client and the exchanges read it. The input's first line is the
// answer's Content-Type value, the rest its body: the body is decoded by its byte order mark or
// the charset the type names, then taken apart as the status answers and the acknowledgements
// are.

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "Utf8.h"
#include "base/Text.h"
#include "exchange/AnswerText.h"
#include "posix/HttpCharset.h"
#include "shared/ContentType.h"

namespace {

void CheckLineBreaks(std::string_view text) {
    const std::string crLf = trv::agent::WithCrLfLineBreaks(text);
    if (text.find('\r') != std::string_view::npos) {
        trv::fuzz::Check(crLf == text, "a text with a CR had its line breaks changed");
        return;
    }
    std::string withoutCr;
    for (std::size_t i = 0; i < crLf.size(); ++i) {
        if (crLf[i] == '\r') {
            trv::fuzz::Check(i + 1 < crLf.size() && crLf[i + 1] == '\n', "a CR without its LF");
            continue;
        }
        if (crLf[i] == '\n') trv::fuzz::Check(i > 0 && crLf[i - 1] == '\r', "a bare LF is left");
        withoutCr += crLf[i];
    }
    trv::fuzz::Check(withoutCr == text, "adding CRs changed the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trv::fuzz::Check;
    const std::string_view input = trv::fuzz::AsText(data, size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string charset = trv::CharsetOf(input.substr(0, lineEnd));
    const std::string body(input.substr(std::min(lineEnd + 1, input.size())));
    const std::string text = trv::posix::DecodeBody(body, charset);
    // UTF-8 and unknown charsets come through as they were sent, without a leading mark;
    // whatever was decoded is well-formed.
    const bool passedThrough =
        text == body || (body.starts_with("\xEF\xBB\xBF") && text == body.substr(3));
    if (!passedThrough) Check(trv::fuzz::IsUtf8(text), "a decoded answer is not UTF-8");
    if (body.starts_with("\xEF\xBB\xBF")) Check(text == body.substr(3), "a UTF-8 mark was kept");

    const std::string rest = trv::agent::DropFirstCharacter(text);
    Check(rest.size() < text.size() || text.empty(), "the first character was not dropped");
    Check(text.ends_with(rest), "dropping the first character changed the rest");
    trv::agent::ReadBoolean(rest);
    CheckLineBreaks(text);
    const std::string replaced = trv::ReplaceIgnoringCase(text, "&uuml;", "\xC3\xBC");
    Check(replaced.size() <= text.size(), "a replacement that is longer than what it replaced");
    return 0;
}
