/*
 * Builds the small text file that confirms an order's arrival, taking its name from the order's
 * name and its lines from the arguments alone.
 */
#include "OrderAck.h"

#include "UtcTime.h"

namespace trv::server {

OrderAck MakeOrderAck(std::string_view dealerId, std::string_view orderName, std::size_t orderBytes,
                      std::int64_t receivedAt) {
    // Only the part after any folder is used, so the acknowledgement lands beside the others.
    std::string_view base = orderName;
    if (const auto slash = base.find_last_of("\\/"); slash != std::string_view::npos) {
        base.remove_prefix(slash + 1);
    }
    // A leading dot does not count as an extension: "in/A1.b.txt" becomes "A1.b.ACK", while ".txt"
    // becomes ".txt.ACK".
    if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    // A name that ends in a slash leaves nothing here and yields "ORDER.ACK".
    if (base.empty()) base = "ORDER";

    OrderAck ack;
    ack.name = std::string(base) + ".ACK";
    ack.contents = "TRV order acknowledgement\n";
    ack.contents += "Dealer: " + std::string(dealerId) + "\n";
    ack.contents += "Order file: " + std::string(orderName) + "\n";
    ack.contents += "Size: " + std::to_string(orderBytes) + " bytes\n";
    ack.contents += "Received: " + FormatUtc(receivedAt) + " UTC\n";
    return ack;
}

}  // namespace trv::server
