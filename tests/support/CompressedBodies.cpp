#include "CompressedBodies.h"

#include <zlib.h>

#include <stdexcept>

namespace trv::test {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// A deflate stream of zlib's: `windowBits` picks raw deflate (-15), zlib (15) or gzip (31).
class Deflater {
  public:
    explicit Deflater(int windowBits) {
        if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("zlib cannot start a deflate stream");
        }
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // What `input` compresses to, up to `flush`.
    std::string feed(std::string_view input, int flush) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        std::string out;
        char piece[65536];
        int result = Z_OK;
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(piece);
            stream_.avail_out = sizeof piece;
            result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib failed to deflate");
            out.append(piece, sizeof piece - stream_.avail_out);
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return out;
    }

  private:
    z_stream stream_{};
};

void AppendLittleEndian32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

const char* CodingName(ContentCoding coding) {
    return coding == ContentCoding::Gzip ? "gzip" : "deflate";
}

std::string Compress(ContentCoding coding, std::string_view bytes) {
    Deflater deflater(coding == ContentCoding::Gzip ? 31 : 15);
    return deflater.feed(bytes, Z_FINISH);
}

// A full flush ends each MiB on a byte boundary with nothing carried into the next, so the
// compressed form of every MiB after the first is the same bytes; the trailer's check sum
// is combined from the MiB's without inflating anything.
std::string GzipOfZeros(std::uint32_t mebibytes) {
    const std::string zeros(kMebibyte, '\0');
    Deflater raw(-15);
    const std::string first = raw.feed(zeros, Z_FULL_FLUSH);
    const std::string repeated = raw.feed(zeros, Z_FULL_FLUSH);
    if (raw.feed(zeros, Z_FULL_FLUSH) != repeated) {
        throw std::runtime_error("zlib's flushed MiB differ; the bomb cannot be repeated");
    }
    const std::string last = raw.feed({}, Z_FINISH);

    // Magic, deflate, no flags, no time, no extra flags, unknown system.
    std::string body("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
    body.reserve(body.size() + first.size() + repeated.size() * mebibytes + last.size() + 8);
    if (mebibytes > 0) body += first;
    for (std::uint32_t i = 1; i < mebibytes; ++i) body += repeated;
    body += last;

    const uLong zerosCrc =
        crc32(0L, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint32_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, zerosCrc, kMebibyte);
    AppendLittleEndian32(body, static_cast<std::uint32_t>(crc));
    AppendLittleEndian32(body, static_cast<std::uint32_t>(std::uint64_t{mebibytes} << 20));
    return body;
}

}  // namespace trv::test
