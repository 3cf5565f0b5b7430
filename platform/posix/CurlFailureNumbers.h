#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace trv::posix {

// The failure number of a transfer libcurl ended with `code`: the number the Windows build
// raises for the same kind of failure (shared/InternetCodes.h). `verifyResult` is OpenSSL's
// verification result, which tells the check a server's certificate failed.
std::int32_t CurlFailureNumber(CURLcode code, long verifyResult);

}  // namespace trv::posix
