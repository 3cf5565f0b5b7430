#pragma once

#include <string>

#include "common/IniValues.h"
#include "platform/Platform.h"
#include "wire/AnswerLimit.h"

namespace trv::agent {

// What a store does with a file of the same name already waiting in its folder, which the
// calling program has not taken yet.
enum class WaitingFileRule {
    Keep,     // the waiting file stays; the new one is stored under a name of its own
    Replace,  // the new file replaces it
};

// The service's own account and connection settings, from section SERVICE of the agent's
// INI file. One account serves the HTTP requests and the "RAS" dial.
struct ServiceAccount {
    std::string User = "TRVUSER";
    std::string Domain = "halvorne";
    // Never stored in the clear in the INI file: it comes from the environment variable
    // TRV_SERVICE_PASSWORD, from the key Password, which holds it protected for the user
    // (see StoreServicePassword), or from the file that PasswordFile names.
    std::string Password;
    std::string DialNumber;  // the service's toll-free dial-up number
    int ConnectTimeoutSeconds = 60;
    int StallTimeoutSeconds = 60;  // longest time without progress in either direction
    int MaxAnswerMB = wire::kDefaultMaxAnswerMB;  // largest answer body taken from the server
    // Longest time the pauses between tries of a request that got no answer add up to (a
    // server restarting); 0 tries once more at once and then gives up.
    int RetrySeconds = 60;
    std::string CodePage = "windows-1252";
    // "http" or "https": how every server address begins; "" when the key is empty, and the
    // address IISIPAddress decides (http when it names no scheme either). Over https the
    // server's certificate and name are always verified, against the authorities in CAFile
    // when it names a file (Linux), else against the system's.
    std::string Scheme;
    std::string CAFile;
    // The rules of the acknowledgement folder and the download folder.
    WaitingFileRule AckFolderRule = WaitingFileRule::Keep;
    WaitingFileRule DownloadFolderRule = WaitingFileRule::Keep;

    // "domain\user", as the HTTP requests offer it.
    std::string httpUserName() const { return Domain.empty() ? User : Domain + "\\" + User; }
};

inline constexpr const char* kServicePasswordVariable = "TRV_SERVICE_PASSWORD";

// Reads section SERVICE and selects its code page for every text file that follows.
// Throws a Failure for a time-out that is not a number of seconds from 1 to 3600, an
// answer limit that is not a number of MB from 1 to 4096, a scheme other than http or https, a
// folder rule other than keep or replace, an
// unknown code page, a protected password that cannot be unprotected, or a password file
// that is missing or readable by group or others.
ServiceAccount ReadServiceAccount(const IniValues& ini, const Platform& platform,
                                  const std::string& iniPath);

// Protects the password for the current user and stores it as key Password of section
// SERVICE; an empty password empties the key. Throws a Failure when the system cannot
// protect it or the file cannot be written.
void StoreServicePassword(ProfileService& profile, const SecretProtection& secrets,
                          const std::string& iniPath, const std::string& password,
                          const std::string& programTitle);

}  // namespace trv::agent
