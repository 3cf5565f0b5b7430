#pragma once

namespace trv::server {

// What the serve command waits for: a request to stop (SIGTERM, SIGINT) or to read its
// settings again (SIGHUP).
enum class ServeSignal { Stop, Reload };

}  // namespace trv::server
