#pragma once

#include <filesystem>

namespace trv::server::bench {

// What a fleet of dealers costs: an authenticated poll against one full password hash, the
// server CPU of a poll tick, and what a second server process on one PostgreSQL adds to the
// uploads per second. The servers are trv-server processes of their own, whose
// CPU is read from /proc; PostgreSQL is a cluster started for the run.
void PrintFleetRatios(const std::filesystem::path& folder);
// Only the uploads per second of one and two processes on PostgreSQL.
void PrintUploadRatios();

}  // namespace trv::server::bench
