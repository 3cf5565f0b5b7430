// TRVPassword: stores the service account's password in the agent's settings file,
// protected for the Windows user who runs it, so the agent never finds it in the clear.
//
//   TRVPassword "C:\RX4\trv_zor\Parcelon.ini"
//
// The password is read from standard input: typed at the console (not shown), or one line
// piped in. It is never taken from the command line, where other users' programs could
// read it. An empty line empties the key.

#include <windows.h>
// After windows.h, which it builds on:
#include <shellapi.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ServiceAccount.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "win32/Win32Text.h"

namespace {

constexpr const char* kProgramTitle = "TRVPassword";

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words && i < count; ++i) arguments.push_back(trv::win32::Narrow(words[i]));
    if (words) LocalFree(words);
    return arguments;
}

// One line typed at the console with its echo turned off, or nothing when standard input
// is not a console.
std::optional<std::string> ReadFromConsole() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetFileType(input) != FILE_TYPE_CHAR || !GetConsoleMode(input, &mode)) return std::nullopt;
    std::cerr << "Service account password: " << std::flush;
    SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    std::wstring line;
    wchar_t buffer[256];
    DWORD read = 0;
    while (ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
        line.append(buffer, read);
        if (line.back() == L'\n') break;
    }
    SetConsoleMode(input, mode);
    std::cerr << '\n';
    std::string password = trv::win32::Narrow(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    SecureZeroMemory(buffer, sizeof buffer);
    return password;
}

std::string ReadPassword() {
    std::string password;
    if (auto typed = ReadFromConsole()) {
        password = std::move(*typed);
    } else {
        std::getline(std::cin, password);
    }
    if (auto end = password.find_first_of("\r\n"); end != std::string::npos) password.resize(end);
    return password;
}

}  // namespace

int main() {
    const std::vector<std::string> arguments = Arguments();
    if (arguments.size() != 1) {
        std::cerr << "usage: " << kProgramTitle
                  << " PATH-OF-Parcelon.ini   (the password is read from standard input)\n";
        return 2;
    }
    const std::string& iniPath = arguments[0];
    try {
        auto codec = trv::MakeTextCodec();
        auto files = trv::MakeFileSystem(kProgramTitle);
        auto profile = trv::MakeProfileService(*files, *codec);
        auto secrets = trv::MakeSecretProtection(kProgramTitle);
        std::string password = ReadPassword();
        const bool removed = password.empty();
        trv::agent::StoreServicePassword(*profile, *secrets, iniPath, password, kProgramTitle);
        SecureZeroMemory(password.data(), password.size());
        std::cout << (removed ? "The service account password was removed from "
                              : "The service account password is stored, protected for this "
                                "Windows user, in ")
                  << iniPath << '\n';
        return 0;
    } catch (const trv::Failure& failure) {
        std::cerr << kProgramTitle << ": " << failure.description() << '\n';
        return 1;
    }
}
