#pragma once

#include <string>
#include <string_view>

namespace trv {

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1"), or "":
// the parameter's name in any letter case, its value without the quotes around it.
std::string CharsetOf(std::string_view contentType);

}  // namespace trv
