/*
 * Looks up an exchange's keys with the enum value as index, so kExchangeKeys must stay in the
 * enum's order.
 */
#include "wire/ExchangePaths.h"

namespace trv::wire {

const ExchangeKey& KeyOf(Exchange exchange) {
    return kExchangeKeys[static_cast<std::size_t>(exchange)];
}

const char* IniKeyOf(Exchange exchange) {
    return KeyOf(exchange).iniKey;
}

}  // namespace trv::wire
