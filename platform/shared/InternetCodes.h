#pragma once

#include <cstdint>

// The codes of the Windows Internet API (WinHTTP shares WinINet's numbers) for the transport
// failures of an HTTP request, and the failure number each is reported with. Both builds
// report these numbers, so that support staff read one set whatever system the dealer runs;
// the Windows build checks that the system's names for them agree.
namespace trv::internet {

inline constexpr std::uint32_t kTimeout = 12002;
inline constexpr std::uint32_t kInternalError = 12004;
inline constexpr std::uint32_t kInvalidUrl = 12005;
inline constexpr std::uint32_t kNameNotResolved = 12007;
inline constexpr std::uint32_t kCannotConnect = 12029;
inline constexpr std::uint32_t kConnectionError = 12030;
inline constexpr std::uint32_t kCertificateDateInvalid = 12037;
inline constexpr std::uint32_t kCertificateNameInvalid = 12038;
inline constexpr std::uint32_t kInvalidAuthority = 12045;
inline constexpr std::uint32_t kInvalidServerResponse = 12152;
inline constexpr std::uint32_t kRedirectFailed = 12156;
inline constexpr std::uint32_t kCertificateRevoked = 12170;
inline constexpr std::uint32_t kSecureFailure = 12175;
inline constexpr std::uint32_t kHeaderSizeOverflow = 12182;

// The HRESULT of a code, the number the programs have always reported for it.
constexpr std::int32_t FailureNumber(std::uint32_t code) {
    return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}

}  // namespace trv::internet
