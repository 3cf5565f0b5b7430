#include "PasswordHash.h"

#include <gtest/gtest.h>

namespace trv::server {
namespace {

TEST(PasswordHash, VerifiesOnlyTheHashedPassword) {
    const std::string stored = HashPassword("p#ss&word+1");
    EXPECT_TRUE(VerifyPassword("p#ss&word+1", stored));
    EXPECT_FALSE(VerifyPassword("p#ss&word+2", stored));
    EXPECT_FALSE(VerifyPassword("", stored));
    EXPECT_EQ(stored.find("p#ss&word+1"), std::string::npos);
}

TEST(PasswordHash, EqualPasswordsGetDifferentSalts) {
    EXPECT_NE(HashPassword("same"), HashPassword("same"));
}

TEST(PasswordHash, StoredTextsOfAnotherFormNeverMatch) {
    const std::string good = HashPassword("x");
    const std::string saltAndKey = good.substr(good.find('$', good.find('$') + 1));
    const std::vector<std::string> malformed = {
        "",
        "x",
        "sha1$1" + saltAndKey,
        "pbkdf2-sha256$0" + saltAndKey,
        "pbkdf2-sha256$abc" + saltAndKey,
        good.substr(0, good.size() - 1),
        good + "$extra",
        "pbkdf2-sha256$10$zz$00",
    };
    for (const std::string& stored : malformed) {
        EXPECT_FALSE(VerifyPassword("x", stored)) << stored;
    }
}

}  // namespace
}  // namespace trv::server
