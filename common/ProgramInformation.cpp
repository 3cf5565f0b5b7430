/*
 * Answers a lone version or help question with text and leaves every other command line to the
 * caller.
 */
#include "common/ProgramInformation.h"

#include "common/Version.h"

namespace trv {

std::optional<std::string> InformationText(int argc, const char* const* argv,
                                           std::string_view program, std::string_view usage) {
    // argv[0] counts too, so argc 2 means one word.
    if (argc != 2 || argv[1] == nullptr) return std::nullopt;
    const std::string_view word = argv[1];
    if (word == "--version") {
        return std::string(program) + " " + std::string(kProductVersion) + "\n";
    }
    if (word == "--help") return std::string(usage);
    return std::nullopt;
}

}  // namespace trv
