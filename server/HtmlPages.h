#pragma once

#include <string>
#include <string_view>

#include "TrvStore.h"

namespace trv::server {

std::string EscapeHtml(std::string_view text);

// The web application's start page: who is logged in, and a "Log off" button that posts the
// dealer ID and the session token back to the same address.
std::string WebAppPage(const Dealer& dealer, std::string_view formAction,
                       std::string_view sessionToken);
std::string LoggedOffPage(std::string_view dealerId);
// For a login that was refused or an account that may not start a session.
std::string WebAppRefusalPage(std::string_view message);
std::string DownloadCompletePage(std::string_view dealerId);
std::string NotFoundPage();

}  // namespace trv::server
