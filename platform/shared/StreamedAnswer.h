#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"

namespace trv {

// An answer's body on its way to a sink, the same on every system. A UTF-8 answer (one that
// names no charset, or UTF-8) goes on as it arrives, without its byte order mark; one that
// names another charset or starts with a UTF-16 mark is held and decoded whole at its end,
// as responseText decodes it (lists come in UTF-8; the rest is rare and small).
class StreamedAnswer {
  public:
    using Decoder = std::function<std::string(std::string bytes, const std::string& charset)>;

    StreamedAnswer(AnswerSink& sink, Decoder decode) : sink_(sink), decode_(std::move(decode)) {}

    // A new answer's body starts, in `charset` ("" for none) and of `declaredBytes` (0 when
    // not known).
    void begin(const std::string& charset, std::uint64_t declaredBytes);
    void add(std::string_view bytes);
    // The body is complete: whatever was held goes to the sink.
    void end();

  private:
    enum class Mode { Undecided, Passing, Holding };
    void decide(bool atEnd);

    AnswerSink& sink_;
    Decoder decode_;
    std::string charset_;
    Mode mode_ = Mode::Undecided;
    std::string held_;  // the first bytes until the mode is known, or all of a held answer
};

}  // namespace trv
