#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "RunRequest.h"

namespace trv {

// Fills a run request from the argument string (the command line without the program's
// own name). Throws a Failure when a switch stands last with no value after it, or when a
// value would start beyond character position 32 767.
RunRequest ParseArguments(std::string_view arguments, const std::string& programTitle);

// Fills a run request from the words the calling program passed, where the system hands a
// program its arguments as words (Linux): every absolute path there begins with "/", so the
// one-string grammar would take "/data/acks" for the /d switch. A word that is a switch mark
// alone ("/d") takes the next word whole as its value, whatever it begins with and whatever
// blanks it holds; a word that begins with a switch mark and goes on ("/dD1") gives the rest
// of the word. The first occurrence of a switch wins; other words are ignored. Throws a
// Failure when the first occurrence of a switch is a mark alone in the last word.
RunRequest ParseArgumentWords(const std::vector<std::string>& words,
                              const std::string& programTitle);

}  // namespace trv
