#include "SystemUnderTest.h"

namespace trv::test {

bool RunningUnderWine() {
    return false;
}

const char* HttpClientSource() {
    return "libcurl";
}

}  // namespace trv::test
