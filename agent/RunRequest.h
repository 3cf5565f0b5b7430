#pragma once

#include <string>

namespace trv::agent {

// What the calling program asked for, from the command line. Filled once per run.
struct RunRequest {
    std::string OrderListFile;      // /l
    std::string FunctionKey;        // /f
    std::string DealerID;           // /d
    std::string Password;           // /p
    std::string AckFolder;          // /a, ends with the path separator
    std::string DownloadFolder;     // /u, ends with the path separator
    std::string FailureMarkerFile;  // /s
    std::string OpenWebApp;         // /o
};

}  // namespace trv::agent
