/*
 * Holds the fixed table of English sentences for the dial-up error codes and looks a code up in
 * it. The lookup has no state and does not allocate: the result is a view of a string literal,
 * which lives as long as the program. RasSimulator copies that text into its caller's buffer.
 */
#include "ErrorTexts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace trv::rassim {
namespace {

// The codes a modem line and its phonebook run into, each with a sentence that says what
// went wrong and, where it helps, what to try.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 40> kTexts{{
    {601, "The port handle given to the dial-up service is not valid."},
    {602, "The port is already open for another connection."},
    {603, "The buffer given to the dial-up service is too small."},
    {604, "The information given to the dial-up service is wrong."},
    {606, "The port is not connected."},
    {608, "The device does not exist."},
    {609, "The device type does not exist."},
    {610, "The buffer given to the dial-up service is not valid."},
    {615, "The port was not found."},
    {617, "The connection is already being disconnected."},
    {618, "The port is not open."},
    {619, "The port was disconnected."},
    {621, "The phonebook file cannot be opened."},
    {622, "The phonebook file cannot be loaded."},
    {623, "The phonebook entry for this connection was not found."},
    {624, "The phonebook file cannot be written."},
    {625, "The phonebook file holds information the dial-up service cannot read."},
    {628, "The connection was closed."},
    {629, "The connection was closed by the remote computer."},
    {630, "The modem was disconnected because of a hardware failure."},
    {631, "The connection was closed by the user."},
    {632, "The structure size given to the dial-up service is not one it knows."},
    {633, "The modem is already in use or is not set up for dialling out."},
    {635, "An unknown error occurred in the dial-up service."},
    {638, "The remote server did not answer in time."},
    {645, "An internal authentication error occurred."},
    {646, "This account may not log on at this time of day."},
    {647, "This account is disabled."},
    {648, "The password of this account has expired."},
    {649, "This account has no permission to dial in."},
    {651, "The modem reported an error."},
    {652, "The modem gave an answer the dial-up service does not understand."},
    {676, "The telephone line is busy."},
    {678, "The remote computer did not answer."},
    {680, "There is no dial tone."},
    {691, "The remote server refused the user name or password given for this connection."},
    {692, "The modem or another device of the port failed."},
    {718, "The remote server did not answer the authentication in time."},
    {720, "The connection has no network protocol in common with the remote server."},
    {734, "The link control protocol of the connection was ended."},
}};

}  // namespace

// Walks the table from the front, so the order of the codes does not matter to the lookup; were a
// code listed twice, the first sentence would win. 691 finds the refused password sentence, while
// 605, which has no row, runs to the end of the table.
std::string_view ErrorText(std::uint32_t code) {
    auto it = std::find_if(kTexts.begin(), kTexts.end(),
                           [&](const auto& entry) { return entry.first == code; });
    // An empty view stands for "not found", so a row with an empty sentence would look like an
    // unknown code. RasGetErrorStringA relies on this and answers an empty text with an invalid
    // parameter error.
    return it == kTexts.end() ? std::string_view{} : it->second;
}

}  // namespace trv::rassim
