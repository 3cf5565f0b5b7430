/*
 * Holds the key's header value to digests worked out with another tool, so an error in the hashing
 * cannot confirm itself. Each case feeds a dealer and the pieces of a document through one key and
 * compares the quoted result. A last test covers the hash object underneath, which is finished
 * once its digest has been read.
 */
#include "exchange/IdempotencyKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;
namespace {

struct KeyCase {
    std::string dealer;
    std::vector<std::string> documentPieces;
    // Worked out apart from the program: printf 'DEALER\0DOCUMENT' | sha256sum
    std::string expected;
};

// Prints the first 12 digits of the digest, enough to tell the cases apart in a failure message.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.dealer << ", " << c.documentPieces.size() << " pieces -> "
         << c.expected.substr(0, 12);
}

class KnownKey : public ::testing::TestWithParam<KeyCase> {
  protected:
    // Owned by the fixture, so it outlives the key that the test body builds on it.
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
};

TEST_P(KnownKey, IsTheHashOfTheDealerANulAndTheDocumentBytes) {
    IdempotencyKey key(*digests, GetParam().dealer);
    for (const std::string& piece : GetParam().documentPieces) key.addDocumentBytes(piece);
    // The double quotes belong to the header value itself; the digest alone would not match.
    EXPECT_EQ(key.headerValue(), "\"" + GetParam().expected + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, KnownKey,
    ::testing::Values(
        KeyCase{"D1",
                {"<orderfiles></orderfiles>"},
                "828f55d33c9b699f6ca0a4f3bf3942401b96b59f81a7baabf358e0ccd09f3814"},
        // Pieces, empty ones included, count as the bytes they make together.
        KeyCase{"D1",
                {"<orderfiles>", "", "</order", "files>"},
                "828f55d33c9b699f6ca0a4f3bf3942401b96b59f81a7baabf358e0ccd09f3814"},
        KeyCase{"D1", {}, "9391c021496f0d02d832640cff331dcf156e01e2bda65a60b6b552cd039ed6ba"},
        KeyCase{"D100",
                {"<orderfiles><file><name>A1.TXT</name><contents><![CDATA[ORDER A1\r\nLINE 1 "
                 "PART-4711 QTY 2]]></contents></file></orderfiles>"},
                "0fc647b0d68921b077fdc076e05295f52360f2cbbd96cf6f7a4b807c76ca11bb"}));

TEST(Sha256, TakesNoBytesOnceTheDigestIsTaken) {
    auto hash = MakeDigestFactory()->createSha256();
    // Reading the digest of no bytes closes the hash, so the update that follows has to throw.
    EXPECT_EQ(hash->hexDigest(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(hash->update("late"), Failure);
}

}  // namespace
}  // namespace trv::test
