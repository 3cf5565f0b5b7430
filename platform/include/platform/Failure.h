#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace trv {

// The numbers a failure carries for the kinds of failure the programs run into themselves.
// They are the numbers the dealer's support staff know from the Windows build.
namespace error {
inline constexpr std::int32_t kInvalidProcedureCall = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kTypeMismatch = 13;
// An internal failure that no platform service describes.
inline constexpr std::int32_t kInternalError = 51;
inline constexpr std::int32_t kBadFileName = 52;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kDiskFull = 61;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccessError = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kObjectVariableNotSet = 91;
inline constexpr std::int32_t kObjectRequired = 424;
inline constexpr std::int32_t kCannotCreateObject = 429;
inline constexpr std::int32_t kInvalidPicture = 481;
// Base number of application-defined errors (hexadecimal 80040000).
inline constexpr std::int32_t kApplicationDefined = -2147221504;
}  // namespace error

// A failure of a step: number, source and description. Helpers throw it; the outermost
// procedure of a step catches it and hands it to the error report.
class Failure : public std::exception {
  public:
    Failure(std::int32_t number, std::string source, std::string description)
        : number_(number), source_(std::move(source)), description_(std::move(description)) {}

    std::int32_t number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

// Thrown to end the program at once (after a report with "end" set). It is not a Failure,
// so no failure trap on the way catches it; it unwinds to main, which exits with the code.
struct ProgramEnd {
    int exitCode;
};

}  // namespace trv
