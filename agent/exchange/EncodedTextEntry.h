#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TextStart.h"

namespace trv::agent {

// How much of a downloaded file's encoded text its log entry keeps: enough for a supporter to
// tell one file from another, never enough for one list to push the log's history out.
inline constexpr std::size_t kEncodedStartCharacters = 64;

// The "Encoded: " entry of a downloaded file, made from its encoded text as it arrives, a
// piece at a time: the text's start and its length, both with the line breaks the text is
// decoded with (when it holds no CR, every LF counts as CR LF, which only the whole text can
// tell). A text no longer than the start stands whole.
class EncodedTextEntry {
  public:
    void add(std::string_view piece);
    // The entry, ended by CR LF.
    std::string entry() const;

  private:
    TextStart start_{kEncodedStartCharacters};  // as received
    std::size_t characters_ = 0;
    std::size_t lineFeeds_ = 0;
    bool carriageReturn_ = false;
};

}  // namespace trv::agent
