#include "AnswerCompression.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace trv::server {

namespace {

constexpr std::size_t kSmallestCompressed = 1024;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

// Whether a comma-separated Accept-Encoding list names gzip with a weight above zero.
bool AcceptsGzip(std::string_view list) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const std::size_t semicolon = item.find(';');
        std::string_view coding = item.substr(0, semicolon);
        while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
        std::string lower(coding);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "gzip" && lower != "x-gzip") continue;
        if (semicolon == std::string_view::npos) return true;
        const std::string_view weight = item.substr(semicolon + 1);
        const std::size_t q = weight.find("q=");
        if (q == std::string_view::npos) return true;
        const std::string_view value = weight.substr(q + 2);
        return !(value.substr(0, 1) == "0" &&
                 value.find_first_of("123456789") == std::string_view::npos);
    }
    return false;
}

}  // namespace

bool ShouldCompress(std::string_view acceptEncoding, std::string_view contentType,
                    std::size_t bodyBytes) {
    return bodyBytes >= kSmallestCompressed && contentType.substr(0, 5) == "text/" &&
           AcceptsGzip(acceptEncoding);
}

std::optional<std::string> Gzip(std::string_view body) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace trv::server
