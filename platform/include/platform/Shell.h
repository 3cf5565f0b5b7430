#pragma once

#include <cstdint>
#include <string>

namespace trv {

struct ExecutableLookup {
    std::int32_t code = 0;  // above 32: a program was found
    std::string program;
};

// The desktop shell: which program opens a document, and starting a program with an
// argument string. Opening is never done through a command interpreter.
class Shell {
  public:
    virtual ~Shell() = default;

    virtual ExecutableLookup findExecutable(const std::string& documentPath) = 0;
    // Starts `program` with `argument` in a normal window; the outcome is not reported.
    virtual void open(const std::string& program, const std::string& argument) = 0;
    // Opens `url` through the web browser's automation interface; throws a Failure when
    // that interface is not there.
    virtual void openWithBrowserAutomation(const std::string& url) = 0;
};

}  // namespace trv
