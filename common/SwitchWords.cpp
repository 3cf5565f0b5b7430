#include "common/SwitchWords.h"

#include "base/Text.h"

namespace trv {
namespace {

// The listed letter whose mark ("/x", letter in any case) the word begins with, or 0.
char SwitchMarkAtStartOf(std::string_view word, std::string_view letters) {
    if (word.size() < 2 || word[0] != '/') return 0;
    for (char letter : letters) {
        if (EqualsIgnoringCase(word.substr(1, 1), std::string_view(&letter, 1))) return letter;
    }
    return 0;
}

}  // namespace

std::vector<SwitchWord> FindSwitchWords(const std::vector<std::string>& words,
                                        std::string_view letters) {
    std::vector<SwitchWord> found;
    std::string seen;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char letter = SwitchMarkAtStartOf(words[i], letters);
        if (letter == 0) continue;
        SwitchWord occurrence{letter, i, 2, "", false, seen.find(letter) == std::string::npos};
        if (words[i].size() > 2) {
            occurrence.value = words[i].substr(2);
        } else if (i + 1 < words.size()) {
            occurrence.value = words[++i];  // taken whole: it is a value, not a switch
            occurrence.word = i;
            occurrence.offset = 0;
        } else {
            occurrence.valueMissing = true;
        }
        seen += letter;
        found.push_back(std::move(occurrence));
    }
    return found;
}

}  // namespace trv
