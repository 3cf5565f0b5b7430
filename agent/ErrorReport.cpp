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

void ErrorReport::rotateLogIfFull() {
    const std::optional<std::uint64_t> size = platform_.files.fileSize(logPath_);
    if (size && *size > kLogRotationBytes) platform_.files.renameFile(logPath_, logPath_ + ".1");
}

void ErrorReport::WriteLogEntry(std::string_view text) {
    appendToLog(LimitedText(text, kLongestLogEntry));
}

void ErrorReport::WriteLogEntry(std::initializer_list<std::string_view> pieces) {
    appendToLog(LimitedText(pieces, kLongestLogEntry));
}

void ErrorReport::appendToLog(const std::string& text) {
    try {
        rotateLogIfFull();
        platform_.files.appendFile(logPath_, platform_.codec.fromUtf8(text));
    } catch (const Failure& failure) {
        if (!logFailureShown_) {
            platform_.windows.writeToStandardError(
                "The log " + logPath_ + " cannot be written: " + failure.description() + "\n");
            logFailureShown_ = true;
        }
        platform_.windows.writeToStandardError(text);
    }
}

void ErrorReport::ReportError(std::int32_t number, const std::string& source,
                              const std::string& description, ReportShown shown, ReportEnds ends) {
    if (dialUp_) dialUp_->HangupDUN();
    const std::string report =
        LimitedText(composeReport(platform_.clock.localDateTimeText(), number, source, description),
                    kLongestLogEntry);
    appendToLog(report);
    failureReported_ = true;
    if (shown == kShow) platform_.windows.messageBox(report, "TRV", style::kCritical);
    if (ends == kEnd) throw ProgramEnd{agent_exit::kFailureReported};
}

}  // namespace trv::agent
