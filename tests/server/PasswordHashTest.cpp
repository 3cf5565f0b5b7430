/*
 * Tests hashing, verifying and the decision to replace a stored hash as plain functions, without a
 * database. Fresh hashes go from HashPassword to VerifyPassword and NeedsRehash, while fixed texts
 * supply the older and malformed forms.
 */
#include "PasswordHash.h"

#include <gtest/gtest.h>

namespace trv::server {
namespace {

// What databases made before Argon2id hold: PBKDF2-SHA256, 60,000 iterations, of "old#pass".
constexpr const char* kOldHash =
    "pbkdf2-sha256$60000$00112233445566778899aabbccddeeff$"
    "ac8020150230003b82577ddfe85c98c6739821355d2362bc4a7aa6324ef9d10e";

TEST(PasswordHash, VerifiesOnlyTheHashedPassword) {
    const std::string stored = HashPassword("p#ss&word+1");
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    EXPECT_TRUE(VerifyPassword("p#ss&word+1", stored));
    EXPECT_FALSE(VerifyPassword("p#ss&word+2", stored));
    EXPECT_FALSE(VerifyPassword("", stored));
    EXPECT_EQ(stored.find("p#ss&word+1"), std::string::npos);
    EXPECT_FALSE(NeedsRehash(stored));
}

TEST(PasswordHash, OlderHashesStillVerifyAndAskToBeReplaced) {
    EXPECT_TRUE(VerifyPassword("old#pass", kOldHash));
    EXPECT_FALSE(VerifyPassword("old#pasS", kOldHash));
    EXPECT_TRUE(NeedsRehash(kOldHash));
    // An Argon2id hash at a lower cost than today's is replaced too.
    EXPECT_TRUE(
        NeedsRehash("$argon2id$v=19$m=4096,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$"
                    "9sTbSlTio3Biev89thdrlKKiCaYsjjYVJxGAL3swxpQ"));
}

TEST(PasswordHash, NoEmptyPasswordIsHashedOrEverMatches) {
    EXPECT_THROW(HashPassword(""), std::runtime_error);
    // A database may hold the hash of an empty password from before it was refused.
    const std::string emptyPbkdf2 =
        "pbkdf2-sha256$1$00$"
        "5b85c829ba96b569522c97070171ad6717d1b8ad414007c75e1e764e5365d2f0";
    EXPECT_FALSE(VerifyPassword("", emptyPbkdf2));
}

TEST(PasswordHash, EqualPasswordsGetDifferentSalts) {
    // With a fixed salt both calls would give the same text, and a reader of the database could
    // see which dealers share a password.
    EXPECT_NE(HashPassword("same"), HashPassword("same"));
}

TEST(PasswordHash, StoredTextsOfAnotherFormNeverMatch) {
    const std::string good = HashPassword("x");
    const std::string old = kOldHash;
    // The inner find gives the first '$' and the outer one the second, so this is the tail from
    // the '$' after the iteration count: salt and key, ready to follow another prefix.
    const std::string saltAndKey = old.substr(old.find('$', old.find('$') + 1));
    // "x" is the right password for the entries built from `good`, so a parser that ignored a
    // missing last character, an extra field or a trailing NUL would accept them. An exception
    // would fail the test as well: the answer must be false.
    const std::vector<std::string> malformed = {
        "",
        "x",
        "sha1$1" + saltAndKey,
        "pbkdf2-sha256$0" + saltAndKey,
        "pbkdf2-sha256$abc" + saltAndKey,
        "pbkdf2-sha256$10$zz$00",
        old + "$extra",
        good.substr(0, good.size() - 1),
        good + "$extra",
        good + std::string(1, '\0'),
    };
    for (const std::string& stored : malformed) {
        EXPECT_FALSE(VerifyPassword("x", stored)) << stored;
    }
}

}  // namespace
}  // namespace trv::server
