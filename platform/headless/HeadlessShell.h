#pragma once

#include "Transcript.h"
#include "platform/Shell.h"

namespace trv::headless {

// The shell of a headless run: looks programs up as the real shell does, but opens
// nothing and writes what it would have opened to the transcript.
class HeadlessShell final : public Shell {
  public:
    HeadlessShell(Shell& lookup, Transcript& transcript)
        : lookup_(lookup), transcript_(transcript) {}

    ExecutableLookup findExecutable(const std::string& documentPath) override {
        return lookup_.findExecutable(documentPath);
    }
    void open(const std::string& program, const std::string& argument) override {
        transcript_.write(
            {{"ui", "shell-open"}, {"program", program}, {"argument", RedactPassword(argument)}});
    }
    void openWithBrowserAutomation(const std::string& url) override {
        transcript_.write({{"ui", "browser-automation"}, {"url", RedactPassword(url)}});
    }

  private:
    Shell& lookup_;
    Transcript& transcript_;
};

}  // namespace trv::headless
