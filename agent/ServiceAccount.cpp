#include "ServiceAccount.h"

#include "Configuration.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr const char* kService = "SERVICE";
constexpr const char* kProtectedPassword = "Password";
// A whole number from `smallest` to `largest` (of `unit`), or `fallback` when the key is
// empty.
int ReadNumber(const IniValues& ini, const std::string& iniPath, const char* key, int fallback,
               int largest, const char* unit, int smallest = 1) {
    const std::string text = ini.ReadIniValue(kService, key, iniPath);
    if (text.empty()) return fallback;
    int number = 0;
    bool readable = true;
    try {
        number = ConvertToInt16(text, ini.programTitle());
    } catch (const Failure&) {
        readable = false;
    }
    if (!readable || number < smallest || number > largest) {
        throw Failure(error::kInvalidProcedureCall, ini.programTitle(),
                      std::string(key) + " in section SERVICE is \"" + text +
                          "\"; it must be a number of " + unit + " from " +
                          std::to_string(smallest) + " to " + std::to_string(largest));
    }
    return number;
}

// "keep" or "replace" in any letter case; keep when the key is empty.
WaitingFileRule ReadFolderRule(const IniValues& ini, const std::string& iniPath, const char* key) {
    const std::string text = ini.ReadIniValue(kService, key, iniPath);
    if (text.empty() || EqualsIgnoringCase(text, "keep")) return WaitingFileRule::Keep;
    if (EqualsIgnoringCase(text, "replace")) return WaitingFileRule::Replace;
    throw Failure(
        error::kInvalidProcedureCall, ini.programTitle(),
        std::string(key) + " in section SERVICE is \"" + text + "\"; it must be keep or replace");
}

std::string ReadPasswordFile(const Platform& platform, const std::string& path,
                             const std::string& programTitle) {
    if (platform.files.readableByOthers(path)) {
        throw Failure(error::kPermissionDenied, programTitle,
                      "The password file " + path +
                          " named by PasswordFile in section SERVICE can be read by group or "
                          "others; allow its owner only (chmod 600)");
    }
    std::string password = platform.files.readFile(path);
    // The file holds the password on its first line.
    if (auto end = password.find_first_of("\r\n"); end != std::string::npos) password.resize(end);
    return password;
}

std::string UnprotectPassword(const Platform& platform, const std::string& protectedText,
                              const std::string& programTitle) {
    try {
        return platform.secrets.unprotect(protectedText);
    } catch (const Failure& failure) {
        throw Failure(failure.number(), programTitle,
                      "The Password in section SERVICE cannot be used: " + failure.description());
    }
}

}  // namespace

ServiceAccount ReadServiceAccount(const IniValues& ini, const Platform& platform,
                                  const std::string& iniPath) {
    auto read = [&](const char* key) { return ini.ReadIniValue(kService, key, iniPath); };
    ServiceAccount account;
    if (std::string codePage = read("CodePage"); !codePage.empty()) account.CodePage = codePage;
    platform.codec.selectCodePage(account.CodePage);

    if (std::string user = read("User"); !user.empty()) account.User = user;
    if (std::string domain = read("Domain"); !domain.empty()) account.Domain = domain;
    account.DialNumber = read("DialNumber");
    account.ConnectTimeoutSeconds =
        ReadNumber(ini, iniPath, "ConnectTimeout", account.ConnectTimeoutSeconds, 3600, "seconds");
    account.StallTimeoutSeconds =
        ReadNumber(ini, iniPath, "StallTimeout", account.StallTimeoutSeconds, 3600, "seconds");
    account.MaxAnswerMB = ReadNumber(ini, iniPath, "MaxAnswerMB", account.MaxAnswerMB, 4096, "MB");
    account.RetrySeconds =
        ReadNumber(ini, iniPath, "RetrySeconds", account.RetrySeconds, 600, "seconds", 0);
    if (std::string scheme = read("Scheme"); !scheme.empty()) {
        if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https")) {
            throw Failure(
                error::kInvalidProcedureCall, ini.programTitle(),
                "Scheme in section SERVICE is \"" + scheme + "\"; it must be http or https");
        }
        account.Scheme = EqualsIgnoringCase(scheme, "https") ? "https" : "http";
    }
    account.CAFile = read("CAFile");
    account.AckFolderRule = ReadFolderRule(ini, iniPath, "AckFolderRule");
    account.DownloadFolderRule = ReadFolderRule(ini, iniPath, "DownloadFolderRule");

    const std::string fromEnvironment = platform.system.environment(kServicePasswordVariable);
    if (!fromEnvironment.empty()) {
        account.Password = fromEnvironment;
    } else if (std::string sealed =
                   platform.profile.readLong(kService, kProtectedPassword, iniPath);
               !sealed.empty()) {
        account.Password = UnprotectPassword(platform, sealed, ini.programTitle());
    } else if (std::string file = read("PasswordFile"); !file.empty()) {
        account.Password = ReadPasswordFile(platform, file, ini.programTitle());
    }
    return account;
}

void StoreServicePassword(ProfileService& profile, const SecretProtection& secrets,
                          const std::string& iniPath, const std::string& password,
                          const std::string& programTitle) {
    // An empty password skips protect, so the key becomes truly empty and the next read moves on
    // to PasswordFile.
    const std::string sealed = password.empty() ? "" : secrets.protect(password);
    if (!profile.write(kService, kProtectedPassword, sealed, iniPath)) {
        throw Failure(error::kPathFileAccessError, programTitle,
                      "The settings file " + iniPath + " cannot be written");
    }
}

}  // namespace trv::agent
