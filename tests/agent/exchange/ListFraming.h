#pragma once

// What a list may carry around its root element: none of it is a record.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace trv::test {

struct ListFraming {
    std::string name;  // tells the case apart in test names
    std::string before;
    std::string after;
};

inline void PrintTo(const ListFraming& framing, std::ostream* out) {
    *out << framing.name;
}

inline std::string NameOfFraming(const ::testing::TestParamInfo<ListFraming>& tested) {
    return tested.param.name;
}

inline std::vector<ListFraming> ListFramings() {
    return {
        {"Declaration", "<?xml version=\"1.0\"?>", ""},
        {"DeclarationWithEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n", ""},
        {"DeclarationStandalone", "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n",
         "\n"},
        {"Comment", "<!-- written by the order server -->", ""},
        {"Instruction", "<?xml-stylesheet href=\"list.xsl\"?>", ""},
        {"WhiteSpace", " \r\n\t", "\r\n  "},
        {"EverythingAround", "<?xml version=\"1.0\"?>\n<!-- a -->\n<?p q?>\n",
         "\n<!-- end -->\n<?done?>\n"},
    };
}

}  // namespace trv::test
