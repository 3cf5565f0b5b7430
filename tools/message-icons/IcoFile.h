#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace trv::icons {

// The bytes of an icon file holding `images` (square, at most 256 pixels) as 32-bit
// device-independent bitmaps with their transparency masks, the form every version of
// the system's icon loader reads.
std::string EncodeIcoFile(const std::vector<QImage>& images);

}  // namespace trv::icons
