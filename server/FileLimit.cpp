/*
 * Lifts the soft descriptor limit to the hard one, which needs no privilege, and words a warning
 * when that still falls short.
 */
#include "FileLimit.h"

#include <sys/resource.h>

namespace trv::server {

std::string RaiseOpenFileLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A failed raise leaves limit as it was, so the check below judges the limit really in
        // force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return {};
    return "the limit of open files is " + std::to_string(limit.rlim_cur) + ", below the " +
           std::to_string(wanted) +
           " this server may need for its connections; connections past it wait to be "
           "accepted (raise the hard limit, e.g. LimitNOFILE= of its service)";
}

}  // namespace trv::server
