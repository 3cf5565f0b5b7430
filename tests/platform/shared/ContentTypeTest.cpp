/*
 * Checks how CharsetOf picks the charset parameter out of a Content-Type value, giving an empty
 * string when there is none.
 */
#include "shared/ContentType.h"

#include <gtest/gtest.h>

#include <string>

namespace trv::test {
namespace {

TEST(ContentType, CharsetIsTheParameterOfThatNameInAnyCase) {
    struct Case {
        std::string contentType;
        std::string charset;
    };
    // The name must match as a whole, so xcharset does not count. Paired quotes and the blanks
    // around a value are dropped, and a following parameter ends it.
    const Case cases[] = {
        {"", ""},
        {"text/xml", ""},
        {"text/xml; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/xml;CHARSET=utf-8", "utf-8"},
        {"text/xml; \tCharset=\"windows-1252\"; q=1", "windows-1252"},
        {"text/xml; format=flowed; charset=koi8-r", "koi8-r"},
        {"text/xml; charset=utf-8 ; x=y", "utf-8"},
        {"text/xml; xcharset=utf-8", ""},
        {"text/xml; charset=\"", "\""},  // a lone quote is no quoting
        {"text/xml; charset=", ""},
        {"charset=utf-8", ""},  // the type itself is no parameter
    };
    for (const Case& c : cases) EXPECT_EQ(CharsetOf(c.contentType), c.charset) << c.contentType;
}

}  // namespace
}  // namespace trv::test
