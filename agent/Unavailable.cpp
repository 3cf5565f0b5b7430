/*
 * Answers calls to absent services with an "Object required" error, reported through the run's
 * error reporter or, for dialling, thrown.
 */
#include "Unavailable.h"

#include "platform/Failure.h"

namespace trv {

void UnavailableServices::fail(const std::string& procedure, const std::string& detail) {
    run_.errors.ReportError(error::kObjectRequired, procedure + "-" + run_.location.programTitle,
                            "Object required: this build has no " + procedure + detail, true, true);
}

std::string UnavailableServices::AuthenticateTRVLogin() {
    fail("AuthenticateTRVLogin", "-" + run_.settings.AuthenticateURLForReports);
    return "";
}

void UnavailableServices::DialDUN() {
    // Thrown, not reported here, so that a caller such as LaunchConnection can catch it and add
    // its own name.
    throw Failure(error::kObjectRequired, run_.location.programTitle,
                  "Object required: this build cannot dial");
}

}  // namespace trv
