#include "PosixShell.h"

#include "platform/Failure.h"

namespace trv::posix {
namespace {

// The shell's codes: above 32 a program was found; 31 no program is associated.
constexpr std::int32_t kFound = 42;
constexpr std::int32_t kNoAssociation = 31;

}  // namespace

ExecutableLookup PosixShell::findExecutable(const std::string&) {
    std::string browser = system_.environment("BROWSER");
    if (auto colon = browser.find(':'); colon != std::string::npos) browser.resize(colon);
    if (browser.empty()) return {kNoAssociation, ""};
    return {kFound, browser};
}

void PosixShell::open(const std::string& program, const std::string& argument) {
    try {
        processes_.start({program, argument}, WindowStyle::Normal, false);
    } catch (const Failure&) {
        // The shell's open is not checked by its callers: a failed start goes unnoticed.
    }
}

void PosixShell::openWithBrowserAutomation(const std::string& url) {
    ExecutableLookup browser = findExecutable("");
    if (browser.code <= 32) {
        throw Failure(429, source_, "ActiveX component can't create object");
    }
    processes_.start({browser.program, url}, WindowStyle::Normal, false);
}

}  // namespace trv::posix
