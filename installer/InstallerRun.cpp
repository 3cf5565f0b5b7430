#include "InstallerRun.h"

#include "base/Text.h"

namespace trv::installer {

void InstallerRun::showSetupError(const std::string& label, const Failure& failure) const {
    std::string text = "Err.Number=" + std::to_string(failure.number());
    text += kCrLf;
    text += "Err.Source = " + label + failure.source();
    text += kCrLf;
    text += "Err.Description=" + failure.description();
    platform.windows.messageBox(text, start.programTitle, kOkOnly);
}

}  // namespace trv::installer
