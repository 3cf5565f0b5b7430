// Both command-line grammars on the same bytes: the whole input as the one argument string,
// and the input cut at NUL characters as the words a Linux caller passes.

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FuzzCheck.h"
#include "platform/Failure.h"

namespace {

std::vector<std::string> WordsOf(std::string_view input) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        words.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::vector<const std::string*> FieldsOf(const trv::agent::RunRequest& request) {
    return {&request.OrderListFile,     &request.FunctionKey, &request.DealerID,
            &request.Password,          &request.AckFolder,   &request.DownloadFolder,
            &request.FailureMarkerFile, &request.OpenWebApp};
}

// A value comes from the input, but for the path separator a folder gets at its end, or is
// the switch's default.
bool ComesFromInput(const std::string& value, const std::string& fallback, std::string_view input) {
    if (value == fallback || input.find(value) != std::string_view::npos) return true;
    return !value.empty() &&
           input.find(value.substr(0, value.size() - 1)) != std::string_view::npos;
}

void CheckValues(const trv::agent::RunRequest& request, std::string_view input, bool oneString) {
    const trv::agent::RunRequest defaults = trv::agent::ParseArgumentWords({}, "Parcelon");
    const auto fields = FieldsOf(request);
    const auto fallbacks = FieldsOf(defaults);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        trv::fuzz::Check(ComesFromInput(*fields[i], *fallbacks[i], input),
                         "a value that is not in the input");
        // In the one-string grammar a blank ends every value.
        if (oneString) {
            trv::fuzz::Check(fields[i]->find(' ') == std::string::npos,
                             "a value of the argument string holds a blank");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = trv::fuzz::AsText(data, size);
    try {
        CheckValues(trv::agent::ParseArguments(input, "Parcelon"), input, true);
    } catch (const trv::Failure&) {
    }
    try {
        CheckValues(trv::agent::ParseArgumentWords(WordsOf(input), "Parcelon"), input, false);
    } catch (const trv::Failure&) {
    }
    return 0;
}
