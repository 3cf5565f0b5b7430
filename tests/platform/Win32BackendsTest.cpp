// What only the Win32 backends do: command-line quoting, waiting for a target another
// program holds, code-page names, and what the system reports.

#include <windows.h>
// After windows.h, which it builds on:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <thread>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "win32/Win32Codec.h"
#include "win32/Win32Processes.h"
#include "win32/Win32Shell.h"
#include "win32/Win32SystemInfo.h"
#include "win32/Win32Text.h"

namespace trv::test {
namespace {

// Quotes a whole argument list into one line, lets CommandLineToArgvW split it, and expects the
// same list back. The program path comes first because the system splits that argument by simpler
// rules, in which a backslash never escapes a quote. The others are the hard cases: the empty
// argument must survive as a pair of quotes, and a trailing backslash inside quotes must be
// doubled, or it would escape the closing quote and swallow the next argument.
TEST(Win32Processes, EveryArgumentSplitsBackAsTheSystemSplitsCommandLines) {
    const std::vector<std::string> command{"C:\\Program Files\\RX4\\regsvr32.exe",
                                           "a b",
                                           "",
                                           "\"",
                                           "\\",
                                           "a\\\\\"b",
                                           "x\\\\",
                                           "C:\\path with blanks\\",
                                           "gr\xC3\xBC\xC3\x9F"};
    std::wstring line = win32::QuotedCommandLine(command);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(win32::Narrow(split[i]));
    // The array and its strings share one block, so this single call releases both; the texts were
    // copied into `back` before it.
    LocalFree(split);
    EXPECT_EQ(back, command);
}

class HeldTarget : public ::testing::Test {
  protected:
    // Opens the target as a scanner would: reading, and refusing to let it be replaced.
    HANDLE hold() {
        // Sharing is limited to reading, without FILE_SHARE_DELETE, so the system refuses to
        // replace or delete the target until this handle is closed.
        return CreateFileW(win32::Widen(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    // Must stay declared before `target`, whose initializer calls folder.file().
    TempFolder folder;
    std::string target = folder.file("ack.txt");
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
};

TEST_F(HeldTarget, ADurableWriteWaitsForAShortHold) {
    folder.write("ack.txt", "old");
    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is captured by value and closed on the second thread, because the write below
    // blocks this one. The write succeeds only if it keeps trying for longer than the 300 ms hold.
    std::thread scanner([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the other program's hold
        CloseHandle(held);
    });
    files->writeFileDurably(target, "new");
    scanner.join();
    EXPECT_EQ(folder.read("ack.txt"), "new");
}

TEST_F(HeldTarget, ADurableWriteGivesUpOnALongHoldAndKeepsTheOldFile) {
    folder.write("ack.txt", "old");
    // This thread closes the handle only after the write has returned or thrown, so no amount of
    // waiting can succeed and the write has to give up by itself.
    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        files->writeFileDurably(target, "new");
        // A non-fatal failure, so that the test still goes on to close the handle.
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kPermissionDenied);
    }
    CloseHandle(held);
    EXPECT_EQ(folder.read("ack.txt"), "old");
    EXPECT_EQ(files->listFolder(folder.path()).size(), 1u) << "the temporary file is gone";
}

TEST(Win32Codec, KnowsCodePagesByTheirUsualNames) {
    struct Case {
        const char* name;
        unsigned number;
    };
    // The number 0 stands for an unknown name. Case does not matter, a bare number is accepted,
    // and iso-8859-2 maps to 28590 + 2 = 28592; iso-8859-99 must give 0 rather than the 28689 of
    // the same sum.
    for (const Case& c : {Case{"windows-1252", 1252}, Case{"Windows-1250", 1250},
                          Case{"cp850", 850}, Case{"IBM437", 437}, Case{"1251", 1251},
                          Case{"iso-8859-2", 28592}, Case{"utf-8", 65001}, Case{"us-ascii", 20127},
                          Case{"windows-", 0}, Case{"nonsense", 0}, Case{"iso-8859-99", 0}}) {
        EXPECT_EQ(win32::CodePageNumber(c.name), c.number) << c.name;
    }
}

TEST(Win32SystemInfo, ReportsVersionTemporaryFolderAndEnvironment) {
    win32::Win32SystemInfo system;
    auto version = system.osVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->platformId, 2) << "an NT-family system";
    EXPECT_GE(version->major, 5);
    std::string temp = system.tempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    // Set through the wide call, so the value read back shows the conversion to UTF-8: U+00FC
    // becomes the bytes C3 BC.
    SetEnvironmentVariableW(L"TRV_TEST_VALUE", L"M\u00FCller");
    EXPECT_EQ(system.environment("TRV_TEST_VALUE"), "M\xC3\xBCller");
    EXPECT_EQ(system.environment("TRV_TEST_UNSET_VALUE"), "");
}

TEST(Win32Shell, FindsNoProgramForAMissingDocument) {
    TempFolder folder;
    win32::Win32Shell shell("Parcelon");
    ExecutableLookup lookup = shell.findExecutable(folder.file("missing.html"));
    // The system's lookup reports success with a value above 32; anything up to 32 is an error
    // code.
    EXPECT_LE(lookup.code, 32);
    EXPECT_EQ(lookup.program, "");
}

TEST(Win32Clock, RendersTheLocalDateAndTime) {
    auto clock = MakeClock();
    std::string text = clock->localDateTimeText();
    EXPECT_NE(text.find(' '), std::string::npos) << text;
    EXPECT_NE(text.find_first_of("0123456789"), std::string::npos) << text;
}

TEST(DpapiSecretProtection, KeepsTheSecretOutOfItsTextAndGivesItBack) {
    auto secrets = MakeSecretProtection("Parcelon");
    const std::string secret = "svc pw #1 \xC3\xBC";
    const std::string sealed = secrets->protect(secret);
    EXPECT_EQ(sealed.find("svc pw"), std::string::npos);
    EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos) << "one line of a settings file";
    EXPECT_EQ(secrets->unprotect(sealed), secret);
    EXPECT_NE(secrets->protect(secret), sealed) << "each protection is salted";

    // The last characters before the padding carry the blob's signature.
    std::string damaged = sealed;
    // In a text ending in "wxyz=", the search finds z and the step back of two lands on x, so a
    // character inside the data changes and not the padding.
    char& signature = damaged[damaged.find_last_not_of('=') - 2];
    // Swapping between two letters guarantees a real change whatever character stood there.
    signature = signature == 'A' ? 'B' : 'A';
    const std::string truncated = sealed.substr(0, sealed.size() / 2);
    for (const std::string& text :
         {damaged, truncated, std::string("not protected"), std::string()}) {
        EXPECT_THROW(secrets->unprotect(text), Failure) << text;
    }
}

}  // namespace
}  // namespace trv::test
