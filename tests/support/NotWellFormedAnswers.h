#pragma once

// Answers that the lists' reader refuses: not well-formed XML 1.0, or nested deeper than any
// list may be. Each is shaped as a list of records of three fields, so that a lenient parser
// would find records in it and store them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/XmlDocument.h"

namespace trv::test {

// `inside`, enclosed in `depth` nested elements.
inline std::string Nested(std::size_t depth, const std::string& inside) {
    std::string text;
    text.reserve(depth * 7 + inside.size());
    for (std::size_t level = 0; level < depth; ++level) text += "<a>";
    text += inside;
    for (std::size_t level = 0; level < depth; ++level) text += "</a>";
    return text;
}

struct NotWellFormedAnswer {
    std::string name;  // the case's name in the test's name
    std::string text;
};

inline void PrintTo(const NotWellFormedAnswer& answer, std::ostream* out) {
    *out << answer.name;
}

// The case's name as the test's name shows it.
inline std::string NameOfAnswer(const ::testing::TestParamInfo<NotWellFormedAnswer>& tested) {
    return tested.param.name;
}

inline std::vector<NotWellFormedAnswer> NotWellFormedAnswers() {
    const std::string record = "<item><name>A.TXT</name><data>QQ==</data><about>a</about></item>";
    return {
        {"UndefinedEntity",
         "<list><item><name>A&nbsp;B.TXT</name><data>QQ==</data><about>a</about></item></list>"},
        {"BareAmpersand",
         "<list><item><name>A & B.TXT</name><data>QQ==</data><about>a</about></item></list>"},
        {"RepeatedAttribute", "<list><item id=\"1\" id=\"2\">" + record.substr(6) + "</list>"},
        {"LessThanInAnAttribute", "<list><item id=\"a<b\">" + record.substr(6) + "</list>"},
        {"ReferenceToCharacterZero",
         "<list><item><name>A&#0;.TXT</name><data>QQ==</data><about>a</about></item></list>"},
        {"TextAfterTheRootElement", "<list>" + record + "</list>\nNot Found"},
        {"TwoRootElements", "<list>" + record + "</list><list>" + record + "</list>"},
        {"HtmlErrorPage",
         "<html>\n<head><title>404 Not Found</title><meta name=\"robots\" content=\"none\"/>"
         "<style>h1 { color: gray; }</style></head>\n"
         "<body><h1>Not&nbsp;Found</h1><p>The requested list was not found.</p><hr/></body>\n"
         "</html>\n"},
        // Three megabytes of markup inside a record's field: well-formed, but far deeper than
        // the limit, deep enough to exhaust the stack of a reader that recurses per level.
        {"NestedFarTooDeep", "<list><item><name>A.TXT</name><data>" + Nested(400000, "QQ==") +
                                 "</data><about>a</about></item></list>"},
    };
}

}  // namespace trv::test
