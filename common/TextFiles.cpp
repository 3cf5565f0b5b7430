/*
 * Reads, writes and removes text files through the platform, converting between its code page and
 * UTF-8, and rebuilds paths from the names the file system stores. Reading has a short cut for
 * text already in CR LF form and a general loop that joins lines.
 */
#include "common/TextFiles.h"

#include <algorithm>
#include <limits>

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv {
namespace {

constexpr int kMaxPosition = std::numeric_limits<std::int16_t>::max();

bool EveryLineFeedFollowsACarriageReturn(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return false;
    }
    return true;
}

}  // namespace

void TextFiles::WriteTextFile(const std::string& path, std::string_view text) const {
    platform_.files.writeFile(path, platform_.codec.fromUtf8(text));
}

std::string TextFiles::ReadTextFile(const std::string& path, std::string_view separator) const {
    std::string text = platform_.codec.takeAsUtf8(platform_.files.readFile(path));
    // A file whose lines already end in CR LF, as most do, is what joining its lines with
    // CR LF gives, less its final line break: it is not taken apart and put together again.
    if (separator == "\r\n" && EveryLineFeedFollowsACarriageReturn(text)) {
        // The check above guarantees a CR before the final LF, so two characters can be cut.
        if (text.ends_with('\n')) text.resize(text.size() - 2);
        return text;
    }
    std::string joined;
    joined.reserve(text.size());
    std::string_view rest = text;
    bool first = true;
    // Ending on an empty rest means a final line break adds no empty line: "a\n\nb\n" joined by
    // "|" gives "a||b".
    while (!rest.empty()) {
        auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        // Only a CR directly before an LF belongs to the line end; any other stays in the text.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A flag, not a test for empty output, so that a leading empty line keeps its separator:
        // "\nb" gives "|b".
        if (!first) joined += separator;
        joined += line;
        first = false;
    }
    return joined;
}

void TextFiles::RemoveFile(const std::string& path) const {
    platform_.files.removeFile(path);
}

std::string TextFiles::GetLongPath(const std::string& path) const {
    if (path.empty()) return "";
    std::string work = path;
    if (work.back() == kPathSeparator) work.pop_back();
    // The loop handles a component when it finds the separator after it, so the last one needs one
    // too.
    work += kPathSeparator;

    // A Windows path starts with a drive ("C:\"); here an absolute path starts at "/".
    std::string prefix;
    std::size_t position = 0;
    std::string built;
    if constexpr (kPathSeparator == '\\') {
        prefix = work.substr(0, 2);
        position = std::min<std::size_t>(3, work.size());
    } else if (work.front() == '/') {
        position = 1;
    }
    bool relativeStart = position == 0;

    for (;;) {
        auto separator = work.find(kPathSeparator, position);
        if (separator == std::string::npos) break;
        // A separator at index 32766 passes; one at 32767 throws.
        if (separator + 1 > static_cast<std::size_t>(kMaxPosition)) {
            throw Failure(error::kOverflow, programTitle_, "Overflow");
        }
        // Looks up the path up to this separator and takes only its last name: "/tmp/a" asks for
        // "/tmp", then "/tmp/a".
        auto entry = platform_.files.findEntry(work.substr(0, separator));
        if (!entry) return "";
        if (!(relativeStart && built.empty())) built += kPathSeparator;
        built += entry->name;
        position = separator + 1;
    }
    if constexpr (kPathSeparator == '/') {
        // The root alone has no component to look up, so the loop built nothing.
        if (!relativeStart && built.empty()) return "/";
    }
    return prefix + built;
}

std::string TextFiles::AddBackslash(std::string_view text) {
    std::string out(text);
    if (out.empty() || out.back() != kPathSeparator) out += kPathSeparator;
    return out;
}

}  // namespace trv
