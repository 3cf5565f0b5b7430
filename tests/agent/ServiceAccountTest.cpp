/*
 * Checks how the [SERVICE] section of an ini file becomes a ServiceAccount and how a password is
 * stored back into that section. Most tests write a fresh ini file through one helper and read it
 * with fake platform services; the storing tests change the same file and read it again. A
 * password can come from the environment, from a protected ini value or from a separate file, and
 * the tests set these sources against each other to fix which one wins. The fakes last for one
 * test, so a variable set halfway through it affects the reads after it.
 */
#include "ServiceAccount.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
using namespace trv::agent;
namespace {

namespace fs = std::filesystem;

class ServiceAccountTest : public ::testing::Test {
  protected:
    // Callers pass key lines only, each ending in CRLF, because the section header is put in front
    // here. Every call writes the ini file anew, so it discards whatever a test had stored there
    // before.
    ServiceAccount read(const std::string& service) {
        folder.write("Parcelon.ini", "[SERVICE]\r\n" + service);
        return ReadServiceAccount(ini, fakes.platform, folder.file("Parcelon.ini"));
    }

    TempFolder folder;
    FakePlatform fakes;
    // Has to stay below fakes: members are built in declaration order, and this one is built from
    // fakes.platform.
    IniValues ini{fakes.platform, "Parcelon"};
};

TEST_F(ServiceAccountTest, DefaultsAndSettings) {
    ServiceAccount defaults = read("");
    // An empty section still yields a complete user name, the default domain and user joined by a
    // backslash.
    EXPECT_EQ(defaults.httpUserName(), "halvorne\\TRVUSER");
    EXPECT_EQ(defaults.Password, "");
    EXPECT_EQ(defaults.ConnectTimeoutSeconds, 60);
    EXPECT_EQ(defaults.StallTimeoutSeconds, 60);
    EXPECT_EQ(defaults.MaxAnswerMB, 256);
    EXPECT_EQ(defaults.Scheme, "");  // the server's address decides
    EXPECT_EQ(defaults.CAFile, "");
    EXPECT_EQ(defaults.AckFolderRule, WaitingFileRule::Keep);
    EXPECT_EQ(defaults.DownloadFolderRule, WaitingFileRule::Keep);

    // HTTPS and REPLACE are written in capitals to show that the words are matched without regard
    // to case; the scheme is then kept in lower case.
    ServiceAccount set = read(
        "User=svc\r\nDomain=corp\r\nDialNumber=18005550100\r\nConnectTimeout=5\r\n"
        "StallTimeout=120\r\nCodePage=windows-1250\r\nMaxAnswerMB=64\r\n"
        "Scheme=HTTPS\r\nCAFile=/etc/trv/authority.pem\r\nAckFolderRule=Keep\r\n"
        "DownloadFolderRule=REPLACE\r\n");
    EXPECT_EQ(set.httpUserName(), "corp\\svc");
    EXPECT_EQ(set.DialNumber, "18005550100");
    EXPECT_EQ(set.ConnectTimeoutSeconds, 5);
    EXPECT_EQ(set.StallTimeoutSeconds, 120);
    EXPECT_EQ(set.MaxAnswerMB, 64);
    EXPECT_EQ(set.Scheme, "https");
    EXPECT_EQ(set.CAFile, "/etc/trv/authority.pem");
    EXPECT_EQ(set.AckFolderRule, WaitingFileRule::Keep);
    EXPECT_EQ(set.DownloadFolderRule, WaitingFileRule::Replace);
    // The code page is not checked on the account: reading the section switches the platform's
    // codec as a side effect.
    EXPECT_EQ(fakes.codec.codePage(), "windows-1250");
}

TEST_F(ServiceAccountTest, BadSettingsAreRefusedByName) {
    // MaxAnswerMB is refused at 0 and at 4097, and a scheme must be the bare word, so "https:"
    // with its colon fails too.
    for (const char* service :
         {"ConnectTimeout=0\r\n", "StallTimeout=abc\r\n", "CodePage=no-such\r\n",
          "MaxAnswerMB=0\r\n", "MaxAnswerMB=4097\r\n", "Scheme=ftp\r\n", "Scheme=https:\r\n",
          "AckFolderRule=overwrite\r\n", "DownloadFolderRule=yes\r\n"}) {
        EXPECT_THROW(read(service), Failure) << service;
    }
}

TEST_F(ServiceAccountTest, ThePasswordComesFromTheEnvironmentOrAPrivateFile) {
    // The line end belongs to the file, not to the password: "s3cret\r\n" must be read as
    // "s3cret".
    folder.write("secret", "s3cret\r\n");
    fs::permissions(folder.file("secret"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read("PasswordFile=" + folder.file("secret") + "\r\n").Password, "s3cret");

    // The file is still named and still readable in the next read, so a different result can come
    // only from the variable's precedence.
    fakes.system.variables[kServicePasswordVariable] = "from-env";
    EXPECT_EQ(read("PasswordFile=" + folder.file("secret") + "\r\n").Password, "from-env");
}

TEST_F(ServiceAccountTest, AStoredPasswordIsKeptProtectedAndReadBack) {
    // Longer than a hand-typed setting may be, as a protected password's text is.
    const std::string password = "pw-" + std::string(200, 'x');
    // The other section and the User key are there to show that storing adds its line at the end
    // of [SERVICE] and leaves the rest byte for byte.
    folder.write("Parcelon.ini", "[APP]\r\nPollPeriod=5\r\n[SERVICE]\r\nUser=svc\r\n");
    StoreServicePassword(fakes.profile, fakes.secrets, folder.file("Parcelon.ini"), password,
                         "TRVPassword");

    const std::string stored = folder.read("Parcelon.ini");
    EXPECT_EQ(stored.find(password), std::string::npos) << stored;
    EXPECT_NE(stored.find("[APP]\r\nPollPeriod=5\r\n[SERVICE]\r\nUser=svc\r\nPassword="),
              std::string::npos)
        << stored;
    // Reads the file directly, since the read() helper would overwrite it and lose the password
    // just stored.
    EXPECT_EQ(ReadServiceAccount(ini, fakes.platform, folder.file("Parcelon.ini")).Password,
              password);

    fakes.system.variables[kServicePasswordVariable] = "from-env";
    EXPECT_EQ(ReadServiceAccount(ini, fakes.platform, folder.file("Parcelon.ini")).Password,
              "from-env");
}

TEST_F(ServiceAccountTest, TheProtectedPasswordWinsOverAPasswordFile) {
    folder.write("secret", "from-file");
    // The file is made private so that it would be accepted by itself; otherwise this test would
    // not show which source wins.
    fs::permissions(folder.file("secret"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string sealed = fakes.secrets.protect("sealed-pw");
    EXPECT_EQ(
        read("Password=" + sealed + "\r\nPasswordFile=" + folder.file("secret") + "\r\n").Password,
        "sealed-pw");
}

TEST_F(ServiceAccountTest, APasswordThatCannotBeUnprotectedStopsTheRunByName) {
    try {
        read("Password=protected-elsewhere\r\n");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_NE(failure.description().find("The Password in section SERVICE cannot be used"),
                  std::string::npos)
            << failure.description();
    }
}

TEST_F(ServiceAccountTest, StoringAnEmptyPasswordEmptiesTheKey) {
    // Called for the file it writes; the account it returns is not needed.
    read("Password=" + fakes.secrets.protect("old") + "\r\n");
    StoreServicePassword(fakes.profile, fakes.secrets, folder.file("Parcelon.ini"), "",
                         "TRVPassword");
    // The key's line stays, with nothing after the equals sign. Such a value is read as an empty
    // password, not as one that fails to be unprotected.
    EXPECT_EQ(folder.read("Parcelon.ini"), "[SERVICE]\r\nPassword=\r\n");
    EXPECT_EQ(ReadServiceAccount(ini, fakes.platform, folder.file("Parcelon.ini")).Password, "");
}

TEST_F(ServiceAccountTest, APasswordFileOthersCanReadIsRefused) {
    folder.write("secret", "s3cret");
    fs::permissions(folder.file("secret"), fs::perms::owner_read | fs::perms::group_read);
    // Where the group permission has no such effect, the refusal cannot be provoked, so the test
    // is skipped.
    if (!fakes.files.readableByOthers(folder.file("secret"))) {
        GTEST_SKIP() << "this system keeps the password otherwise, not in a file of its own";
    }
    try {
        read("PasswordFile=" + folder.file("secret") + "\r\n");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kPermissionDenied);
        EXPECT_NE(failure.description().find("chmod 600"), std::string::npos);
        // The message names the remedy but must not carry the file's contents.
        EXPECT_EQ(failure.description().find("s3cret"), std::string::npos);
    }
    EXPECT_THROW(read("PasswordFile=" + folder.file("missing") + "\r\n"), Failure);
}

}  // namespace
}  // namespace trv::test
