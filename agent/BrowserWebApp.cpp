#include "BrowserWebApp.h"

#include <random>

#include "base/Text.h"
#include "common/TextFiles.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr const char* kProbeFileName = "dummy.html";
constexpr std::string_view kProbeFolderPrefix = "trv-probe-";
constexpr std::size_t kProbeFolderRandomLength = 12;
constexpr const char* kBrowserTheAppIsMadeFor = "iexplore";

constexpr const char* kNotTheDefaultBrowser =
    "Internet Explorer is not the default browser.  It is highly recommended that it be set as "
    "such for the TRV program to function properly.  Program will now attempt to launch the TRV "
    "with the Internet Explorer browser.";

// A folder name no other run picks: the temporary folder is shared by every run of every
// user, and a name another user could foresee is one that user could put in the way.
std::string NewProbeFolderName() {
    constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string name(kProbeFolderPrefix);
    for (std::size_t i = 0; i < kProbeFolderRandomLength; ++i) name += kLetters[pick(generator)];
    return name;
}

}  // namespace

std::string StripNul(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::string BrowserWebApp::GetTempDir() {
    return StripNul(run_.platform.system.tempFolder());
}

std::string BrowserWebApp::GetDefaultBrowser(std::int32_t& code) {
    // The probe lies in a folder of this run's own: runs side by side never remove each
    // other's, and a probe that another user's killed run left in the shared temporary
    // folder is never in the way. The lookup only chooses how a page opens, so a failure
    // on the way is "no program found" (logged), never the end of the run.
    FileSystem& files = run_.platform.files;
    const std::string folder = GetTempDir() + NewProbeFolderName();
    const std::string probe = TextFiles::AddBackslash(folder) + kProbeFileName;
    code = 0;
    std::string program;
    bool folderMade = false;
    bool probeMade = false;
    try {
        files.createFolder(folder);
        folderMade = true;
        files.writeFile(probe, "");
        probeMade = true;
        const ExecutableLookup lookup = run_.platform.shell.findExecutable(probe);
        code = lookup.code;
        program = StripNul(lookup.program);
    } catch (const Failure& failure) {
        logLookupFailure("could not be made or asked about", probe, failure);
    }
    try {
        if (probeMade) files.removeFile(probe);
    } catch (const Failure& failure) {
        logLookupFailure("could not be removed", probe, failure);
    }
    try {
        if (folderMade) files.removeFolder(folder);
    } catch (const Failure& failure) {
        logLookupFailure("could not be removed", folder, failure);
    }
    return program;
}

void BrowserWebApp::logLookupFailure(std::string_view what, const std::string& path,
                                     const Failure& failure) {
    run_.errors.WriteLogEntry({"\r\nError occured at ", run_.platform.clock.localDateTimeText(),
                               "\r\nThe probe for the default browser ", path, " ", what, ": ",
                               failure.description(), " (", std::to_string(failure.number()),
                               ")\r\n"});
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
