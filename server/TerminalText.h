#pragma once

#include <string>
#include <string_view>

namespace trv::server {

// A text that came from a client (an order's name, what an agent sent with its login), made
// safe to print to an operator's terminal: control characters (C0, DEL and C1, escape and
// line breaks included) are written as \xNN or \u00NN, so no text can move the cursor,
// rewrite the screen or break a tab-separated line. Everything else passes unchanged.
std::string TerminalSafe(std::string_view text);

}  // namespace trv::server
