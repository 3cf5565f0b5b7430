#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv::server {

// The one account every agent request offers through HTTP Basic authentication. The user
// name is "domain\user" and is matched without regard to letter case, as Windows account
// names are; the password is compared in constant time. More than one password may be
// accepted: while a new one reaches the dealers' settings, the old one still works.
class ServiceAccount {
  public:
    ServiceAccount(std::string user, std::vector<std::string> passwords);

    // authorization: the request's Authorization header value (empty when there was none).
    bool accepts(std::string_view authorization) const;
    const std::string& user() const { return user_; }

  private:
    std::string user_;
    std::vector<std::string> passwords_;
};

}  // namespace trv::server
