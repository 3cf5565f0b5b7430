#pragma once

namespace trv::wire {

// The names of the query parameters the agent puts in its addresses, as the server reads
// them. Every exchange carries the dealer; the two status requests, the login and the web
// application also the dealer's password.
inline constexpr const char* kDealerIdParameter = "DealerID";
inline constexpr const char* kPasswordParameter = "Password";
// The login's and the web application's account of how the agent is connected.
inline constexpr const char* kDirectionParameter = "Direction";
inline constexpr const char* kConnectionTypeParameter = "ConnType";
inline constexpr const char* kEntryNameParameter = "DUNName";
inline constexpr const char* kAgentVersionParameter = "TRVVersion";
// The web application's address only.
inline constexpr const char* kRedirectParameter = "Redirect";

}  // namespace trv::wire
