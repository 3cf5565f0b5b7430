#include "StreamedAnswer.h"

#include <utility>

#include "base/Text.h"

namespace trv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool NamesUtf8(const std::string& charset) {
    return charset.empty() || StartsWithIgnoringCase(charset, "utf-8") ||
           StartsWithIgnoringCase(charset, "utf8");
}

}  // namespace

void StreamedAnswer::begin(const std::string& charset, std::uint64_t declaredBytes) {
    charset_ = charset;
    mode_ = NamesUtf8(charset) ? Mode::Undecided : Mode::Holding;
    std::string().swap(held_);
    sink_.begin(declaredBytes);
}

// A mark at the start outweighs the charset, as for responseText: the first three bytes
// decide.
void StreamedAnswer::decide(bool atEnd) {
    if (mode_ != Mode::Undecided || (held_.size() < kUtf8Mark.size() && !atEnd)) return;
    const std::string_view start(held_);
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        mode_ = Mode::Holding;
        return;
    }
    mode_ = Mode::Passing;
    const std::string_view text = start.starts_with(kUtf8Mark) ? start.substr(3) : start;
    if (!text.empty()) sink_.receive(text);
    std::string().swap(held_);
}

void StreamedAnswer::add(std::string_view bytes) {
    if (mode_ == Mode::Passing) {
        sink_.receive(bytes);
        return;
    }
    held_.append(bytes);
    decide(false);
}

void StreamedAnswer::end() {
    decide(true);
    if (mode_ != Mode::Holding) return;
    const std::string text = decode_(std::exchange(held_, {}), charset_);
    if (!text.empty()) sink_.receive(text);
}

}  // namespace trv
