/*
 * Chooses the Windows implementation behind each platform interface. Callers name only the
 * interfaces, and each function returns a new object that the caller owns. Nothing is cached, so
 * two calls give two independent objects. Parameters that an implementation has no use for stay
 * unnamed, which keeps the signature without a warning.
 */
#include "platform/NativeBackends.h"

#include "BCryptDigest.h"
#include "CryptFileDecoder.h"
#include "DpapiSecretProtection.h"
#include "MsxmlDocument.h"
#include "RasApiDialUpService.h"
#include "Win32Clock.h"
#include "Win32Codec.h"
#include "Win32FileSystem.h"
#include "Win32Processes.h"
#include "Win32ProfileService.h"
#include "Win32Shell.h"
#include "Win32SystemInfo.h"
#include "Win32SystemMessages.h"
#include "WinHttpClient.h"

namespace trv {

std::unique_ptr<FileSystem> MakeFileSystem(const std::string& failureSource) {
    return std::make_unique<win32::Win32FileSystem>(failureSource);
}

std::unique_ptr<TextCodec> MakeTextCodec(const std::string& codePage) {
    return std::make_unique<win32::Win32Codec>(codePage);
}

// The system's INI service reads and writes the files itself; the file system tells a file
// it cannot read from a missing one.
std::unique_ptr<ProfileService> MakeProfileService(FileSystem& files, const TextCodec& codec) {
    return std::make_unique<win32::Win32ProfileService>(files, codec);
}

std::unique_ptr<Processes> MakeProcesses(const std::string& failureSource) {
    return std::make_unique<win32::Win32Processes>(failureSource);
}

std::unique_ptr<Clock> MakeClock() {
    return std::make_unique<win32::Win32Clock>();
}

std::unique_ptr<SystemInfo> MakeSystemInfo() {
    return std::make_unique<win32::Win32SystemInfo>();
}

// The shell starts programs and finds them itself.
std::unique_ptr<SystemMessages> MakeSystemMessages() {
    return std::make_unique<win32::Win32SystemMessages>();
}

// The process and system information services are not passed on; only the failure source reaches
// the shell object.
std::unique_ptr<Shell> MakeShell(Processes&, const SystemInfo&, const std::string& failureSource) {
    return std::make_unique<win32::Win32Shell>(failureSource);
}

// The object keeps its own copy of the failure source and names it in the Failure it throws.
std::unique_ptr<SecretProtection> MakeSecretProtection(const std::string& failureSource) {
    return std::make_unique<win32::DpapiSecretProtection>(failureSource);
}

std::unique_ptr<HttpClientFactory> MakeHttpClientFactory() {
    return std::make_unique<win32::WinHttpClientFactory>();
}

// Making the factory touches no COM. Its create method does, and returns null when none of the
// known document classes can be created, so callers must check that result.
std::unique_ptr<XmlDocumentFactory> MakeXmlDocumentFactory() {
    return std::make_unique<win32::MsxmlDocumentFactory>();
}

// The factory and the decoders it creates hold a reference to files, which must therefore outlive
// them all.
std::unique_ptr<FileDecoderFactory> MakeFileDecoderFactory(FileSystem& files) {
    return std::make_unique<win32::CryptFileDecoderFactory>(files);
}

// The factory holds no state: the algorithm is opened anew for each hash, so a system without it
// shows up in createSha256 and not here.
std::unique_ptr<DigestFactory> MakeDigestFactory() {
    return std::make_unique<win32::BCryptDigestFactory>();
}

// The system's Remote Access Service; the simulator's files and settings are not needed.
std::unique_ptr<DialUpService> MakeDialUpService(FileSystem&, const SystemInfo&,
                                                 const std::string&) {
    return std::make_unique<win32::RasApiDialUpService>();
}

}  // namespace trv
