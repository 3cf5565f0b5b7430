#pragma once

// Switches read from the words the calling program passed, where the system hands a program
// its arguments as words (Linux). There every absolute path begins with "/", so the
// one-string grammar of the Windows command line would take "/data/acks" for a switch and cut
// a folder at its first blank: read as words, a value is taken whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// One occurrence of a switch among the words.
struct SwitchWord {
    char letter;         // the switch's letter, as the caller listed it
    std::size_t word;    // the word that holds the value
    std::size_t offset;  // where the value begins in that word
    std::string value;   // empty when the mark stood alone in the last word
    bool valueMissing;   // the mark stood alone in the last word: no value can follow
    bool first;          // the first occurrence of its switch: the one that counts
};

// Every occurrence, in order, of the switches whose letters `letters` lists (matched without
// regard to case). A word that is a switch mark alone ("/d") takes the next word whole as its
// value, whatever it begins with and whatever blanks it holds; a word that begins with a
// switch mark and goes on ("/dD1") gives the rest of the word. Other words are passed over.
std::vector<SwitchWord> FindSwitchWords(const std::vector<std::string>& words,
                                        std::string_view letters);

}  // namespace trv
