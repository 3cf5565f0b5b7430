#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace trv::win32 {

// Decodes an answer's body sent with a content coding ("gzip", "x-gzip", "deflate" as the
// zlib format or, as some servers send it, raw), a piece at a time as it arrives, into the
// answer. The decoded bytes never grow past the answer limit: a small answer that would
// inflate to gigabytes stops at the limit with only that much held.
class AnswerInflater {
  public:
    // Trailing: bytes after the end of the coded data that begin no further gzip member.
    enum class Result { More, Done, TooLarge, Corrupt, Trailing };

    // Nothing for a coding it does not decode ("identity" and none need no decoder).
    static std::unique_ptr<AnswerInflater> ForCoding(std::string_view coding);
    ~AnswerInflater();
    AnswerInflater(const AnswerInflater&) = delete;
    AnswerInflater& operator=(const AnswerInflater&) = delete;

    // Hands what `piece` decodes to `out` as it comes, a piece of at most 64 KB at a time,
    // producing no more than `room` bytes: past that, TooLarge, with what goes over it kept.
    using Output = std::function<void(std::string_view)>;
    Result add(std::string_view piece, std::uint64_t room, const Output& out);
    // Appends what `piece` decodes to, keeping `into` at or under `limit` bytes.
    Result add(std::string_view piece, std::string& into, std::uint64_t limit);
    // Whether the coded stream came to its proper end (a cut one did not).
    bool finished() const { return finished_; }

  private:
    struct Stream;
    AnswerInflater(bool mayBeRaw);
    bool restartRaw();

    std::unique_ptr<Stream> stream_;
    bool mayBeRaw_;
    bool producedAny_ = false;
    bool finished_ = false;
    bool afterMember_ = false;  // reading what follows a member's end, nothing decoded yet
    std::string seen_;          // what came in before the first output, for a raw retry
    std::string output_;        // the piece being decoded into
};

}  // namespace trv::win32
