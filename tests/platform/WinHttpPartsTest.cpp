// The parts of the WinHTTP client that read what comes from outside: the user's proxy
// setting, an answer's compressed body, and what a failed certificate check reports.

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <string>

#include "CompressedBodies.h"
#include "win32/AnswerInflater.h"
#include "win32/WinHttpErrors.h"
#include "win32/WinHttpProxy.h"

namespace trv::test {
namespace {

using win32::AnswerInflater;
using win32::ProxyForScheme;
using win32::SecureFailureCode;

struct ProxyListCase {
    std::wstring list;
    bool secure;
    std::optional<std::wstring> proxy;  // nothing: no entry serves the scheme
    std::wstring user{}, password{};
};

// Internet Options writes one proxy for every scheme, or one per scheme; either may carry
// a scheme prefix or an account, which WinHTTP itself (and Wine's above all) does not take.
TEST(UserProxySetting, GivesTheEntryOfTheRequestsSchemeAsWinHttpTakesIt) {
    for (const ProxyListCase& c : {
             ProxyListCase{L"proxy.firma.de:8080", false, L"proxy.firma.de:8080"},
             ProxyListCase{L"proxy.firma.de:8080", true, L"proxy.firma.de:8080"},
             ProxyListCase{L"http=web:80;https=secure:443;ftp=files:21", false, L"web:80"},
             ProxyListCase{L"http=web:80;https=secure:443;ftp=files:21", true, L"secure:443"},
             ProxyListCase{L"HTTPS=secure:443 general:3128", false, L"general:3128"},
             ProxyListCase{L"ftp=files:21", false, std::nullopt},
             ProxyListCase{L"http://web:80/", false, L"web:80"},
             ProxyListCase{L"clerk:pr%40xy@web:80", false, L"web:80", L"clerk", L"pr@xy"},
             ProxyListCase{L"http=http://clerk:pw@web:80", false, L"web:80", L"clerk", L"pw"},
             ProxyListCase{L"", false, std::nullopt},
         }) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()) + (c.secure ? " https" : " http"));
        const auto route = ProxyForScheme(c.list, c.secure);
        ASSERT_EQ(route.has_value(), c.proxy.has_value());
        if (!route) continue;
        EXPECT_TRUE(route->proxy == *c.proxy);
        EXPECT_TRUE(route->user == c.user);
        EXPECT_TRUE(route->password == c.password);
    }
}

std::string RawDeflate(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Fed a byte at a time, as a line may hand it on: every coding decodes whole.
TEST(AnswerInflater, DecodesEveryCodingAServerSendsInAnyPieces) {
    const std::string text = "<files>" + std::string(100'000, 'f') + "</files>";
    struct Coded {
        const char* coding;
        std::string body;
    };
    for (const Coded& coded : {Coded{"gzip", Compress(ContentCoding::Gzip, text)},
                               Coded{"X-GZIP", Compress(ContentCoding::Gzip, text)},
                               Coded{"deflate", Compress(ContentCoding::Deflate, text)},
                               Coded{"deflate", RawDeflate(text)},
                               // Two gzip members decode as one body.
                               Coded{"gzip", Compress(ContentCoding::Gzip, text.substr(0, 50)) +
                                                 Compress(ContentCoding::Gzip, text.substr(50))}}) {
        SCOPED_TRACE(coded.coding);
        auto inflater = AnswerInflater::ForCoding(coded.coding);
        ASSERT_TRUE(inflater);
        std::string decoded;
        for (char byte : coded.body) {
            ASSERT_NE(inflater->add(std::string_view(&byte, 1), decoded, 1 << 20),
                      AnswerInflater::Result::Corrupt);
        }
        EXPECT_TRUE(inflater->finished());
        EXPECT_TRUE(decoded == text) << decoded.size() << " bytes";
    }
    EXPECT_FALSE(AnswerInflater::ForCoding("identity"));
    EXPECT_FALSE(AnswerInflater::ForCoding("br"));
}

TEST(AnswerInflater, TellsACutStreamAndAGarbledOneFromAWholeOne) {
    const std::string gzip = Compress(ContentCoding::Gzip, std::string(10'000, 'a'));
    auto cut = AnswerInflater::ForCoding("gzip");
    std::string decoded;
    EXPECT_EQ(cut->add(std::string_view(gzip).substr(0, gzip.size() / 2), decoded, 1 << 20),
              AnswerInflater::Result::More);
    EXPECT_FALSE(cut->finished());

    auto garbled = AnswerInflater::ForCoding("gzip");
    decoded.clear();
    EXPECT_EQ(garbled->add("this is not gzip at all", decoded, 1 << 20),
              AnswerInflater::Result::Corrupt);

    // Bytes after the end that begin no further member are told apart from garbled data.
    for (const bool inOnePiece : {true, false}) {
        auto trailing = AnswerInflater::ForCoding("gzip");
        decoded.clear();
        const std::string after = "trailing bytes";
        if (inOnePiece) {
            EXPECT_EQ(trailing->add(gzip + after, decoded, 1 << 20),
                      AnswerInflater::Result::Trailing);
        } else {
            EXPECT_EQ(trailing->add(gzip, decoded, 1 << 20), AnswerInflater::Result::Done);
            EXPECT_EQ(trailing->add(after, decoded, 1 << 20), AnswerInflater::Result::Trailing);
        }
    }
}

// A certificate that fails several checks is reported by one of them, the same one the Linux
// build names (authority, then dates, then name), so that a supporter reads the same number
// on both systems; a failure that is no certificate check keeps its own code.
TEST(SecureFailure, IsReportedByTheCheckTheLinuxBuildNames) {
    struct Case {
        DWORD code;
        DWORD flags;
        DWORD reported;
    };
    const Case cases[] = {
        {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
         ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
        {ERROR_WINHTTP_SECURE_FAILURE,
         WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
             WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
         ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
        {ERROR_WINHTTP_SECURE_FAILURE,
         WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
         ERROR_WINHTTP_SECURE_INVALID_CA},
        {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED,
         ERROR_WINHTTP_SECURE_CERT_REVOKED},
        {ERROR_WINHTTP_SECURE_FAILURE, 0, ERROR_WINHTTP_SECURE_FAILURE},
        {ERROR_WINHTTP_TIMEOUT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, ERROR_WINHTTP_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " with flags " + std::to_string(c.flags));
        EXPECT_EQ(SecureFailureCode(c.code, c.flags), c.reported);
    }
}

}  // namespace
}  // namespace trv::test
