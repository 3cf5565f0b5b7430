/*
 * Builds the acknowledgement for a received order, its file name taken from the order's name and
 * its text from the values passed in.
 */
#include "OrderAck.h"

#include "UtcTime.h"

namespace trv {

OrderAck MakeOrderAck(std::string_view dealer_id, std::string_view order_name,
                      std::size_t order_bytes, std::int64_t received_at) {
    // Only the part after any folder is used, so the acknowledgement lands beside the others.
    std::string_view base = order_name;
    if (const auto slash = base.find_last_of("\\/"); slash != std::string_view::npos) {
        base.remove_prefix(slash + 1);
    }
    // Only the last extension goes, so "A.B.TXT" gives "A.B.ACK". A leading dot starts no
    // extension: ".TXT" becomes ".TXT.ACK".
    if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    // A name that is empty or ends in a separator leaves nothing, and the result is "ORDER.ACK".
    if (base.empty()) base = "ORDER";

    OrderAck ack;
    ack.name = std::string(base) + ".ACK";
    ack.contents = "TRV order acknowledgement\n";
    ack.contents += "Dealer: " + std::string(dealer_id) + "\n";
    ack.contents += "Order file: " + std::string(order_name) + "\n";
    ack.contents += "Size: " + std::to_string(order_bytes) + " bytes\n";
    ack.contents += "Received: " + FormatUtc(received_at) + " UTC\n";
    return ack;
}

}  // namespace trv
