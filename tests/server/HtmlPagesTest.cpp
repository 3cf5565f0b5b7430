/*
 * Checks that EscapeHtml replaces the characters that mean something in HTML, and that WebAppPage
 * puts all text it is given through such escaping.
 */
#include "HtmlPages.h"

#include <gtest/gtest.h>

namespace trv::server {
namespace {

TEST(HtmlPages, EscapesMarkupAndBothQuotes) {
    // The last row shows that UTF-8 bytes and line ends pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"D1", "D1"},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"a&b", "a&amp;b"},
        {"\"double\" 'single'", "&quot;double&quot; &#39;single&#39;"},
        {"M\xC3\xBCller\r\n", "M\xC3\xBCller\r\n"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeHtml(text), escaped) << text;
}

TEST(HtmlPages, WhatTheAgentSentNeverBecomesMarkup) {
    Dealer dealer;
    dealer.id = "D\"><b>1";
    dealer.connectionType = "<i>WWW</i>";
    dealer.entryName = "x' onclick='y";
    dealer.agentVersion = "1&2";
    const std::string page = WebAppPage(dealer, "/trv/WebApp?a=1&b=2", "to\"ken");
    // Each fragment would appear in the page only if one of the values above, the target or the
    // token went in raw.
    for (const char* raw : {"<b>", "<i>", "' onclick", "to\"ken", "1&2", "a=1&b"}) {
        EXPECT_EQ(page.find(raw), std::string::npos) << raw << " in\n" << page;
    }
    // The identifier must still be shown, escaped, in both places, so a page that merely dropped
    // it would fail.
    EXPECT_NE(page.find("value=\"D&quot;&gt;&lt;b&gt;1\""), std::string::npos) << page;
    EXPECT_NE(page.find("<title>TRV - D&quot;&gt;&lt;b&gt;1</title>"), std::string::npos) << page;
}

}  // namespace
}  // namespace trv::server
