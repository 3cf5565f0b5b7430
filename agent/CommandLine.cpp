#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "base/Text.h"
#include "common/SwitchWords.h"
#include "common/TextFiles.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::agent {
namespace {

enum class Processing { None, AddBackslash };

struct Switch {
    char letter;
    std::string RunRequest::*field;
    Processing processing;
};

// The order decides only which failure is met first.
constexpr std::array<Switch, 8> kSwitches{{
    {'l', &RunRequest::OrderListFile, Processing::None},
    {'f', &RunRequest::FunctionKey, Processing::None},
    {'d', &RunRequest::DealerID, Processing::None},
    {'p', &RunRequest::Password, Processing::None},
    {'a', &RunRequest::AckFolder, Processing::AddBackslash},
    {'u', &RunRequest::DownloadFolder, Processing::AddBackslash},
    {'s', &RunRequest::FailureMarkerFile, Processing::None},
    {'o', &RunRequest::OpenWebApp, Processing::None},
}};

constexpr std::size_t kMaxPosition = std::numeric_limits<std::int16_t>::max();

// The first " /x" mark, the switch letter matched without regard to case.
std::size_t FindMark(std::string_view work, char letter) {
    const char mark[] = {' ', '/', letter};
    return FindIgnoringCase(work, std::string_view(mark, sizeof mark));
}

// The request before any switch: every field empty but the two with defaults.
RunRequest EmptyRequest() {
    RunRequest request;
    request.DownloadFolder =
        std::string(kDriveRoot) + "rx4plus" + kPathSeparator + "modem" + kPathSeparator;
    request.FailureMarkerFile = std::string(kDriveRoot) + "rx4plus" + kPathSeparator + "failure";
    return request;
}

void Store(RunRequest& request, const Switch& option, std::string value) {
    if (option.processing == Processing::AddBackslash) value = TextFiles::AddBackslash(value);
    request.*option.field = std::move(value);
}

// Every switch letter, in the order of the switches.
std::string SwitchLetters() {
    std::string letters;
    for (const Switch& option : kSwitches) letters += option.letter;
    return letters;
}

const Switch& SwitchOf(char letter) {
    return *std::find_if(kSwitches.begin(), kSwitches.end(),
                         [letter](const Switch& option) { return option.letter == letter; });
}

[[noreturn]] void FailWithoutValue(const std::string& programTitle) {
    throw Failure(error::kInvalidProcedureCall, programTitle, "Invalid procedure call or argument");
}

}  // namespace

RunRequest ParseArguments(std::string_view arguments, const std::string& programTitle,
                          std::vector<CommandTextSpot>* passwordSpots) {
    RunRequest request = EmptyRequest();

    // The blanks at both ends let a switch at the very start match, and end every value.
    std::string work;
    work.reserve(arguments.size() + 2);
    work.append(1, ' ').append(arguments).append(1, ' ');
    for (const Switch& option : kSwitches) {
        std::size_t mark = FindMark(work, option.letter);
        if (mark == std::string_view::npos) continue;
        std::size_t start = mark + 3;
        if (start < work.size() && work[start] == ' ') ++start;  // one blank, only one
        // Positions are counted from 1 and held in 16 bits.
        if (start + 1 > kMaxPosition) throw Failure(error::kOverflow, programTitle, "Overflow");
        std::size_t end = work.find(' ', start);
        if (end == std::string::npos) FailWithoutValue(programTitle);
        if (end + 1 > kMaxPosition) throw Failure(error::kOverflow, programTitle, "Overflow");
        // `work` begins with one blank more than `arguments`.
        if (passwordSpots && option.field == &RunRequest::Password && end > start)
            passwordSpots->push_back({0, start - 1, end - start});
        Store(request, option, work.substr(start, end - start));
    }
    return request;
}

RunRequest ParseArgumentWords(const std::vector<std::string>& words,
                              const std::string& programTitle,
                              std::vector<CommandTextSpot>* passwordSpots) {
    RunRequest request = EmptyRequest();
    for (SwitchWord& found : FindSwitchWords(words, SwitchLetters())) {
        const Switch& option = SwitchOf(found.letter);
        if (found.valueMissing && found.first) FailWithoutValue(programTitle);
        if (passwordSpots && option.field == &RunRequest::Password && !found.value.empty())
            passwordSpots->push_back({found.word, found.offset, found.value.size()});
        if (found.first) Store(request, option, std::move(found.value));
    }
    return request;
}

}  // namespace trv::agent
