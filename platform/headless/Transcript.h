#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace trv::headless {

// Where the transcript's lines go.
class TranscriptOutput {
  public:
    virtual ~TranscriptOutput() = default;
    // Writes one whole line, flushed; false when it was dropped.
    virtual bool writeLine(std::string_view line) = 0;
};

// Lines into a stream.
class StreamOutput final : public TranscriptOutput {
  public:
    explicit StreamOutput(std::ostream& out) : out_(out) {}
    bool writeLine(std::string_view line) override;

  private:
    std::ostream& out_;
};

// Writes the headless transcript: one JSON object per window action, one line each,
// flushed at once so that a watching program sees it as it happens. A transcript that
// nobody takes never stops the program: the lines its output drops are lost, and the first
// drop is told once, to the notice (standard error when the program names none).
class Transcript {
  public:
    using Value = std::variant<std::string_view, long long, bool>;
    using Field = std::pair<std::string_view, Value>;
    using DropNotice = std::function<void(const std::string& text)>;

    explicit Transcript(std::ostream& out);
    explicit Transcript(TranscriptOutput& out) : out_(out) {}

    void write(std::initializer_list<Field> fields);
    // Where the first dropped line is told.
    void tellDropsTo(DropNotice notice) { notice_ = std::move(notice); }

  private:
    std::unique_ptr<StreamOutput> ownOutput_;
    TranscriptOutput& out_;
    DropNotice notice_;
    bool dropped_ = false;
};

// The JSON string literal of a UTF-8 text, quotation marks included.
std::string JsonString(std::string_view text);

// The address with the value of every Password query parameter replaced by "***", for
// showing an address that carries a dealer's password.
std::string RedactPassword(std::string_view address);

}  // namespace trv::headless
