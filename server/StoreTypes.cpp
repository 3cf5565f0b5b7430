/*
 * Converts account and credit states to the words the dealers table accepts and back, and reads
 * the system clock in whole seconds.
 */
#include "StoreTypes.h"

#include <chrono>

#include "base/Text.h"

namespace trv::server {

std::string_view ToText(AccountState state) {
    switch (state) {
        case AccountState::Active:
            return "active";
        case AccountState::Inactive:
            return "inactive";
        case AccountState::Terminated:
            return "terminated";
    }
    // Reached only by a value outside the enumeration, since the switch returns for each named
    // state.
    return "active";
}

std::string_view ToText(CreditState state) {
    return state == CreditState::Hold ? "hold" : "ok";
}

// Tries ToText's word for each state, so both directions share one spelling; text that matches
// none, such as "closed", gives nullopt.
std::optional<AccountState> ParseAccountState(std::string_view text) {
    for (AccountState state :
         {AccountState::Active, AccountState::Inactive, AccountState::Terminated}) {
        if (EqualsIgnoringCase(text, ToText(state))) return state;
    }
    return std::nullopt;
}

std::optional<CreditState> ParseCreditState(std::string_view text) {
    for (CreditState state : {CreditState::Ok, CreditState::Hold}) {
        if (EqualsIgnoringCase(text, ToText(state))) return state;
    }
    return std::nullopt;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace trv::server
