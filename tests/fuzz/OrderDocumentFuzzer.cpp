// The server's reading of an uploaded order document.

#include <cstdint>
#include <string>
#include <variant>

#include "FuzzCheck.h"
#include "OrderDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser works in the buffer it is given, so it gets a copy of its own.
    std::string body(trv::fuzz::AsText(data, size));
    const auto result = trv::server::ParseOrderDocumentInPlace(body);
    if (const auto* error = std::get_if<trv::server::OrderDocumentError>(&result)) {
        trv::fuzz::Check(!error->reason.empty(), "a refused document without a reason");
    }
    return 0;
}
