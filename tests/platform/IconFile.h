#pragma once

#include <string>

namespace trv::test {

// The bytes of a 32 x 32 icon file (.ICO, 32 bits per pixel): a blue disc with a white
// "i", like the information icon the message dialog shows.
std::string InformationIconFile();

}  // namespace trv::test
