/*
 * Builds the small HTML pages shown in a browser, each as one string in a common frame. The
 * builders escape the values they are given before joining them to the markup, and Page then adds
 * the head and the closing tags.
 */
#include "HtmlPages.h"

#include "wire/Escape.h"

namespace trv::server {

namespace {

// Safe in element text and in attribute values in either kind of quotes.
constexpr wire::EscapeTable kHtmlEscapes{
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};

// The title is escaped here but the body is taken as finished markup, so a caller must escape its
// values in the body and must not escape the title.
std::string Page(std::string_view title, std::string_view body) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page += EscapeHtml(title);
    page += "</title></head>\n<body>\n";
    page += body;
    page += "\n</body></html>\n";
    return page;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    return wire::Escaped(text, kHtmlEscapes);
}

std::string WebAppPage(const Dealer& dealer, std::string_view formAction,
                       std::string_view sessionToken) {
    std::string body = "<h1>TRV</h1>\n<p>Dealer <strong id=\"dealer\">" + EscapeHtml(dealer.id) +
                       "</strong> is logged in.</p>\n";
    // The entry name is optional: type "LAN" with entry "Office" reads "LAN (Office)", and without
    // an entry the parentheses go too.
    body += "<p>Connection: " + EscapeHtml(dealer.connectionType) +
            (dealer.entryName.empty() ? "" : " (" + EscapeHtml(dealer.entryName) + ")") +
            ", agent version " + EscapeHtml(dealer.agentVersion) + "</p>\n";
    body += "<form method=\"post\" action=\"" + EscapeHtml(formAction) + "\">\n";
    // Escaping the quotes matters here: a bare one in the ID would end the attribute early.
    body += "<input type=\"hidden\" name=\"DealerID\" value=\"" + EscapeHtml(dealer.id) + "\">\n";
    body += "<input type=\"hidden\" name=\"Token\" value=\"" + EscapeHtml(sessionToken) + "\">\n";
    body += "<button type=\"submit\" name=\"Action\" value=\"LogOff\">Log off</button>\n</form>";
    // The ID goes in raw because Page escapes titles; escaping it twice would show "&amp;" for
    // "&".
    return Page("TRV - " + dealer.id, body);
}

std::string LoggedOffPage(std::string_view dealerId) {
    return Page("TRV", "<h1>TRV</h1>\n<p>Dealer " + EscapeHtml(dealerId) +
                           " is logged off. You may close this window.</p>");
}

std::string WebAppRefusalPage(std::string_view message) {
    return Page("TRV", "<h1>TRV</h1>\n<p>" + EscapeHtml(message) + "</p>");
}

std::string DownloadCompletePage(std::string_view dealerId) {
    return Page("TRV - download complete", "<h1>Download complete</h1>\n<p>The files for dealer " +
                                               EscapeHtml(dealerId) +
                                               " were stored in the download folder.</p>");
}

std::string NotFoundPage() {
    // The agent reads "object not found" in a login answer as an unreachable server.
    return Page("Object Not Found",
                "<h1>Object Not Found</h1>\n<p>The requested address does not exist on this "
                "server.</p>");
}

}  // namespace trv::server
