#include "ErrorReport.h"

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {

std::string ErrorReport::composeReport(std::string_view dateTime, std::int32_t number,
                                       std::string_view source, std::string_view description) {
    std::string report = "\r\nError occured at ";
    report += dateTime;
    report += "\r\nSource = ";
    report += source;
    report += "\r\nNumber=";
    report += std::to_string(number);
    report += "\r\nDescription = ";
    report += description;
    report += "\r\n";
    return report;
}

namespace {

// An entry cut by LimitedText (from `characters`) has lost its line break and gets one.
std::string CutEntry(std::string entry, std::size_t characters) {
    if (characters > kLongestLogEntry) entry += kCrLf;
    return entry;
}

}  // namespace

// A full log is renamed before it is opened again, so the rename never meets an open file.
void ErrorReport::openLog() {
    if (log_ && logBytes_ <= kLogRotationBytes) return;
    log_.reset();
    logBytes_ = platform_.files.fileSize(logPath_).value_or(0);
    if (logBytes_ > kLogRotationBytes) {
        platform_.files.renameFile(logPath_, logPath_ + ".1");
        logBytes_ = 0;
    }
    log_ = platform_.files.openForAppend(logPath_);
}

void ErrorReport::WriteLogEntry(std::string_view text) {
    appendToLog(CutEntry(LimitedText(text, kLongestLogEntry), CharacterCount(text)));
}

void ErrorReport::WriteLogEntry(std::initializer_list<std::string_view> pieces) {
    std::size_t characters = 0;
    for (std::string_view piece : pieces) characters += CharacterCount(piece);
    appendToLog(CutEntry(LimitedText(pieces, kLongestLogEntry), characters));
}

void ErrorReport::writeLogEntries(std::string_view entries) {
    if (!entries.empty()) appendToLog(std::string(entries));
}

void ErrorReport::appendToLog(const std::string& text) {
    try {
        openLog();
        const std::string bytes = platform_.codec.fromUtf8(text);
        log_->append(bytes);
        logBytes_ += bytes.size();
    } catch (const Failure& failure) {
        log_.reset();  // tried again at the next entry
        const bool firstFailure = !logFailureShown_;
        const std::string why =
            "The log " + logPath_ + " cannot be written: " + failure.description();
        if (firstFailure) {
            platform_.windows.writeToStandardError(why + "\n");
            logFailureShown_ = true;
        }
        platform_.windows.writeToStandardError(text);
        // Nobody reads the standard error of a program the business program starts: the
        // user learns once, where they look, that failures will not be kept, and whom to ask
        // (a program folder installed by one user and run by another is the usual cause).
        if (firstFailure) {
            platform_.windows.messageBox(
                why +
                    "\r\n\r\nTRV goes on, but keeps no record of what goes wrong. Ask whoever "
                    "installed TRV on this computer to let its users write to the program folder.",
                "TRV", style::kExclamation);
        }
    }
}

void ErrorReport::ReportError(std::int32_t number, const std::string& source,
                              const std::string& description, ReportShown shown, ReportEnds ends) {
    if (dialUp_) dialUp_->HangupDUN();
    const std::string whole =
        composeReport(platform_.clock.localDateTimeText(), number, source, description);
    const std::string report = LimitedText(whole, kLongestLogEntry);
    appendToLog(CutEntry(report, CharacterCount(whole)));
    failureReported_ = true;
    if (shown == kShow) platform_.windows.messageBox(report, "TRV", style::kCritical);
    if (ends == kEnd) throw ProgramEnd{agent_exit::kFailureReported};
}

}  // namespace trv::agent
