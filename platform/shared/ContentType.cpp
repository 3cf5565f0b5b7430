/*
 * Finds the charset in a Content-Type value by trying the text after each semicolon until one
 * starts with the name in any letter case.
 */
#include "ContentType.h"

#include "base/Text.h"

namespace trv {

std::string CharsetOf(std::string_view contentType) {
    constexpr std::string_view kName = "charset=";
    for (std::size_t at = contentType.find(';'); at != std::string_view::npos;
         at = contentType.find(';', at + 1)) {
        std::string_view parameter = contentType.substr(at + 1);
        while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t')) {
            parameter.remove_prefix(1);
        }
        if (!StartsWithIgnoringCase(parameter, kName)) continue;
        parameter.remove_prefix(kName.size());
        // The value ends at the next semicolon or blank, so ` Charset="utf-8"; x=1` gives
        // `"utf-8"` here and utf-8 once the quotes go.
        parameter = parameter.substr(0, parameter.find_first_of("; \t"));
        if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"') {
            parameter = parameter.substr(1, parameter.size() - 2);
        }
        return std::string(parameter);
    }
    return "";
}

}  // namespace trv
