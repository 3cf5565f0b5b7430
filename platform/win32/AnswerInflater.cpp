#include "AnswerInflater.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace trv::win32 {
namespace {

constexpr std::size_t kOutputPiece = 64 * 1024;
// A raw deflate stream shows itself within its first bytes; past this, no second try.
constexpr std::size_t kMostKeptForRetry = 64 * 1024;
constexpr int kZlibOrGzipWindow = 15 + 32;  // the header tells which
constexpr int kRawWindow = -15;

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

struct AnswerInflater::Stream {
    z_stream z{};
    bool ready = false;

    explicit Stream(int window) { ready = inflateInit2(&z, window) == Z_OK; }
    ~Stream() {
        if (ready) inflateEnd(&z);
    }
};

std::unique_ptr<AnswerInflater> AnswerInflater::ForCoding(std::string_view coding) {
    const std::string name = Lowered(coding);
    if (name == "gzip" || name == "x-gzip")
        return std::unique_ptr<AnswerInflater>(new AnswerInflater(false));
    if (name == "deflate") return std::unique_ptr<AnswerInflater>(new AnswerInflater(true));
    return nullptr;
}

AnswerInflater::AnswerInflater(bool mayBeRaw)
    : stream_(std::make_unique<Stream>(kZlibOrGzipWindow)), mayBeRaw_(mayBeRaw) {}

AnswerInflater::~AnswerInflater() = default;

bool AnswerInflater::restartRaw() {
    mayBeRaw_ = false;
    stream_ = std::make_unique<Stream>(kRawWindow);
    return stream_->ready;
}

AnswerInflater::Result AnswerInflater::add(std::string_view piece, std::string& into,
                                           std::uint64_t limit) {
    const std::uint64_t room = limit - std::min<std::uint64_t>(into.size(), limit);
    return add(piece, room, [&into](std::string_view bytes) { into.append(bytes); });
}

AnswerInflater::Result AnswerInflater::add(std::string_view piece, std::uint64_t room,
                                           const Output& out) {
    if (!stream_->ready) return Result::Corrupt;
    if (piece.empty()) return finished_ ? Result::Done : Result::More;
    // Bytes after the end of a stream begin another gzip member, decoded as part of the body.
    if (finished_) {
        if (inflateReset(&stream_->z) != Z_OK) return Result::Corrupt;
        finished_ = false;
        afterMember_ = true;
    }
    if (!producedAny_ && mayBeRaw_) {
        if (seen_.size() + piece.size() <= kMostKeptForRetry) {
            seen_.append(piece);
        } else {
            mayBeRaw_ = false;
            seen_.clear();
        }
    }
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    std::uint64_t produced = 0;
    for (;;) {
        // Room for one byte past the limit, so that going over it shows.
        const std::uint64_t left = room + 1 - std::min<std::uint64_t>(produced, room + 1);
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kOutputPiece, left));
        if (length == 0) return Result::TooLarge;
        output_.resize(length);
        z.next_out = reinterpret_cast<Bytef*>(output_.data());
        z.avail_out = static_cast<uInt>(length);
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = length - z.avail_out;
        produced += made;
        if (made > 0) {
            producedAny_ = true;
            afterMember_ = false;
            seen_.clear();
        }
        if (produced > room) return Result::TooLarge;
        if (made > 0) out(std::string_view(output_.data(), made));
        if (result == Z_STREAM_END) {
            if (z.avail_in == 0) {
                finished_ = true;
                return Result::Done;
            }
            // Another gzip member follows (concatenated streams decode as one).
            if (inflateReset(&z) != Z_OK) return Result::Corrupt;
            afterMember_ = true;
            continue;
        }
        if (result == Z_DATA_ERROR && !producedAny_ && mayBeRaw_) {
            const std::string kept = std::move(seen_);
            seen_.clear();
            if (!restartRaw()) return Result::Corrupt;
            return add(kept, room, out);
        }
        if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            return Result::More;
        if (result != Z_OK) return afterMember_ ? Result::Trailing : Result::Corrupt;
    }
}

}  // namespace trv::win32
