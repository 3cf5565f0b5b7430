#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowToolkit.h"

namespace trv {

// What the transfer window says, the same in every toolkit: the file at hand ("File 2 of 5:
// A1.TXT"; "" before the first), the bytes moved of their total ("12.5 KB of 40.0 KB"), and
// the bar's percentage (by bytes where their total is known, else by files).
std::string TransferFileLine(const TransferView& view);
std::string TransferBytesLine(const TransferView& view);
int TransferPercent(const TransferView& view);

// "812 bytes", "12.5 KB", "3.4 MB".
std::string ByteCountText(std::uint64_t bytes);

}  // namespace trv
