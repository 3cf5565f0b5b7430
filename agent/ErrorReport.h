#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "Services.h"
#include "platform/Platform.h"

namespace trv::agent {

// Exit codes of the agent, for the program that started it.
namespace agent_exit {
inline constexpr int kDone = 0;             // the work was done, or the server refused it
inline constexpr int kFailureReported = 1;  // a failure was reported and ended the run
inline constexpr int kUploadFailed = 2;     // the order upload failed; the run went on
inline constexpr int kStoppedByDealer = 3;  // the dealer stopped the run from a window
}  // namespace agent_exit

// Bounds on what one run can put into its log and its messages: an answer of any size may
// end up in a report.
inline constexpr std::size_t kLongestLogEntry = 64 * 1024;  // characters
inline constexpr std::uint64_t kLogRotationBytes = 10 * 1024 * 1024;

// What a report does besides writing the log: whether the dealer sees it, and whether the
// agent ends after it. Two types, so that a call names both and cannot swap them.
enum class ReportShown : bool { LogOnly, Show };
enum class ReportEnds : bool { GoOn, End };
inline constexpr ReportShown kLogOnly = ReportShown::LogOnly;
inline constexpr ReportShown kShow = ReportShown::Show;
inline constexpr ReportEnds kGoOn = ReportEnds::GoOn;
inline constexpr ReportEnds kEnd = ReportEnds::End;

// The agent's one failure report and its log.
class ErrorReport {
  public:
    ErrorReport(const Platform& platform, std::string logPath)
        : platform_(platform), logPath_(std::move(logPath)) {}

    // The dial-up connection the report hangs up first. Until one is attached there is
    // nothing to hang up.
    void attachDialUp(DialUp& dialUp) { dialUp_ = &dialUp; }

    // Appends one entry to the log, cut after kLongestLogEntry characters (a cut entry still
    // ends with CR LF). The log is opened at the first entry and kept open. A log that has
    // grown past kLogRotationBytes is first renamed to the same name with ".1" (replacing
    // an older one), so the log keeps the recent history in at most twice that. A log that
    // cannot be written must not stop the run or its report: the entry then goes to the
    // standard error stream.
    void WriteLogEntry(std::string_view text);
    // The entry the pieces make together, cut as above without joining them whole first.
    void WriteLogEntry(std::initializer_list<std::string_view> pieces);
    // Several entries at once, each already ended and cut as WriteLogEntry would.
    void writeLogEntries(std::string_view entries);

    // Hangs up, logs the report, shows it if kShow, and ends the agent if kEnd (by throwing
    // ProgramEnd, so nothing of the caller runs after it). A report longer than
    // kLongestLogEntry characters is cut there, in the log and on screen.
    void ReportError(std::int32_t number, const std::string& source, const std::string& description,
                     ReportShown shown, ReportEnds ends);

    // The report text: an empty line, then time, source, number and description.
    static std::string composeReport(std::string_view dateTime, std::int32_t number,
                                     std::string_view source, std::string_view description);

    // True once a report was made that did not end the run.
    bool failureReported() const { return failureReported_; }
    const std::string& logPath() const { return logPath_; }

  private:
    void openLog();
    void appendToLog(const std::string& text);

    const Platform& platform_;
    std::string logPath_;
    // The log while it is open, and how large it is, to know when it is full.
    std::unique_ptr<AppendingFile> log_;
    std::uint64_t logBytes_ = 0;
    DialUp* dialUp_ = nullptr;
    bool failureReported_ = false;
    bool logFailureShown_ = false;
};

}  // namespace trv::agent
