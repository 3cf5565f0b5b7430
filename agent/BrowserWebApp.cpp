#include "BrowserWebApp.h"

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr const char* kProbeFileName = "dummy.html";
constexpr const char* kBrowserTheAppIsMadeFor = "iexplore";

constexpr const char* kNotTheDefaultBrowser =
    "Internet Explorer is not the default browser.  It is highly recommended that it be set as "
    "such for the TRV program to function properly.  Program will now attempt to launch the TRV "
    "with the Internet Explorer browser.";

}  // namespace

std::string StripNul(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::string BrowserWebApp::GetTempDir() {
    return StripNul(run_.platform.system.tempFolder());
}

std::string BrowserWebApp::GetDefaultBrowser(std::int32_t& code) {
    FileSystem& files = run_.platform.files;
    const std::string probe = GetTempDir() + kProbeFileName;
    files.writeFile(probe, "");
    ExecutableLookup lookup;
    try {
        lookup = run_.platform.shell.findExecutable(probe);
    } catch (...) {
        // The probe must not stay behind, whatever the lookup did.
        files.removeFile(probe);
        throw;
    }
    files.removeFile(probe);
    code = lookup.code;
    return StripNul(lookup.program);
}

void BrowserWebApp::LaunchTRV() {
    // The address carries the dealer's password: it goes to the browser and nowhere else.
    const std::string& address = run_.settings.TRVURL;
    try {
        std::int32_t code = 0;
        const std::string browser = GetDefaultBrowser(code);
        if (code > 32 && ContainsIgnoringCase(browser, kBrowserTheAppIsMadeFor)) {
            run_.platform.shell.open(browser, address);
            return;
        }
        run_.platform.windows.messageBox(kNotTheDefaultBrowser, "TRV", style::kExclamation);
        run_.platform.shell.openWithBrowserAutomation(address);
    } catch (const Failure& failure) {
        run_.errors.ReportError(failure.number(), "LaunchTRV-" + failure.source(),
                                failure.description(), kShow, kEnd);
    }
}

}  // namespace trv::agent
