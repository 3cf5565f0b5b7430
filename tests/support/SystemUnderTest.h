#pragma once

namespace trv::test {

// True when a Windows test program runs under Wine rather than on Windows itself. A few
// tests of the system's own services skip what Wine does not implement (and say so).
bool RunningUnderWine();

// The source text of the failures the system's HTTP client raises.
const char* HttpClientSource();

}  // namespace trv::test
