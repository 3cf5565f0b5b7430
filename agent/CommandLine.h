#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "RunRequest.h"
#include "platform/ProgramStart.h"

namespace trv::agent {

// Fills a run request from the argument string (the command line without the program's
// own name). Throws a Failure when a switch stands last with no value after it, or when a
// value would start beyond character position 32 767. When `passwordSpots` is given, it
// receives where the password the request holds stands in `arguments`.
RunRequest ParseArguments(std::string_view arguments, const std::string& programTitle,
                          std::vector<CommandTextSpot>* passwordSpots = nullptr);

// Fills a run request from the words the calling program passed, where the system hands a
// program its arguments as words (Linux): every absolute path there begins with "/", so the
// one-string grammar would take "/data/acks" for the /d switch. A word that is a switch mark
// alone ("/d") takes the next word whole as its value, whatever it begins with and whatever
// blanks it holds; a word that begins with a switch mark and goes on ("/dD1") gives the rest
// of the word. The first occurrence of a switch wins; other words are ignored. Throws a
// Failure when the first occurrence of a switch is a mark alone in the last word. When
// `passwordSpots` is given, it receives where every password value stands in `words`, the
// ignored later ones too, so that none of them stays readable.
RunRequest ParseArgumentWords(const std::vector<std::string>& words,
                              const std::string& programTitle,
                              std::vector<CommandTextSpot>* passwordSpots = nullptr);

}  // namespace trv::agent
