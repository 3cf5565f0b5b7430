#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv::installer {

// The command that registers an installed component, taken from the setting "Register" of
// section "TRV": words separated by blanks, a word with blanks in quotation marks. "%1"
// stands for the component's path, which always reaches the program as one argument;
// without "%1" the path is added as the last argument. A program given as a relative path
// ("./trvregister", or ".\tools\reg.exe" on Windows) is taken from the installer's folder. An empty
// setting registers nothing.
class RegistrationCommand {
  public:
    // Throws a Failure (source `programTitle`) when a quotation mark is not closed.
    static RegistrationCommand parse(std::string_view setting, const std::string& installerDir,
                                     const std::string& programTitle);

    bool empty() const { return words_.empty(); }
    // The argument vector that registers the file at `path`.
    std::vector<std::string> argumentsFor(const std::string& path) const;

  private:
    std::vector<std::string> words_;
};

}  // namespace trv::installer
