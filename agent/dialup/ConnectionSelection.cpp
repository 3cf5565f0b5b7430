#include "ConnectionSelection.h"

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

bool ConnectionSelection::LaunchConnection() {
    try {
        run_.progress.ShowProgressStep(1);
        const std::string type = run_.settings.ConnectionType;
        if (EqualsIgnoringCase(type, "RAS") || EqualsIgnoringCase(type, "ISP")) {
            dialUp_.DialDUN();
        }
        return true;
    } catch (const Failure& failure) {
        run_.errors.ReportError(failure.number(), "LaunchConnection-" + failure.source(),
                                failure.description(), kShow, kEnd);
    }
    return false;
}

}  // namespace trv::agent
