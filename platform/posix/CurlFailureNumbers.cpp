#include "CurlFailureNumbers.h"

#include <openssl/x509_vfy.h>

#include <string_view>

#include "platform/Failure.h"
#include "shared/InternetCodes.h"

namespace trv::posix {
namespace {

// libcurl reads OpenSSL's verification result only with OpenSSL beneath it.
bool VerifiesWithOpenSsl() {
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    return version && version->ssl_version &&
           std::string_view(version->ssl_version).starts_with("OpenSSL");
}

// The check a server's certificate failed, from OpenSSL's verification result. Once the
// chain verified, libcurl compares the certificate's names with the host itself, and a
// mismatch leaves the result as it was before the handshake: "unspecified".
std::uint32_t CertificateFailureCode(long verifyResult) {
    if (!VerifiesWithOpenSsl()) return internet::kSecureFailure;
    switch (verifyResult) {
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return internet::kCertificateNameInvalid;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return internet::kCertificateDateInvalid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return internet::kInvalidAuthority;
        case X509_V_ERR_CERT_REVOKED:
            return internet::kCertificateRevoked;
        default:
            return internet::kSecureFailure;
    }
}

std::uint32_t InternetCode(CURLcode code, long verifyResult) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return internet::kNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return internet::kCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return internet::kTimeout;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return internet::kConnectionError;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // also an answer without an HTTP/1.x status line
            return internet::kInvalidServerResponse;
        case CURLE_URL_MALFORMAT:
            return internet::kInvalidUrl;
        case CURLE_TOO_MANY_REDIRECTS:
            return internet::kRedirectFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
            return CertificateFailureCode(verifyResult);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return internet::kSecureFailure;
#if CURL_AT_LEAST_VERSION(8, 6, 0)
        case CURLE_TOO_LARGE:
            return internet::kHeaderSizeOverflow;
#endif
        default:
            return internet::kInternalError;
    }
}

}  // namespace

std::int32_t CurlFailureNumber(CURLcode code, long verifyResult) {
    if (code == CURLE_OUT_OF_MEMORY) return error::kOutOfMemory;
    return internet::FailureNumber(InternetCode(code, verifyResult));
}

}  // namespace trv::posix
