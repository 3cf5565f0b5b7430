/*
 * Builds the POSIX implementation behind each abstract platform service and hands it over as a
 * unique_ptr to the interface, so the caller owns it. Services that build on others take them by
 * reference, so those others have to be made first. Nothing is cached: a second call makes a
 * second, independent object.
 */
#include "platform/NativeBackends.h"

#include "Base64FileDecoder.h"
#include "CurlHttpClient.h"
#include "IconvCodec.h"
#include "IniProfileService.h"
#include "LibXmlDocument.h"
#include "NoSecretProtection.h"
#include "OpenSslDigest.h"
#include "PosixClock.h"
#include "PosixFileSystem.h"
#include "PosixProcesses.h"
#include "PosixShell.h"
#include "PosixSystemInfo.h"
#include "PosixSystemMessages.h"
#include "rassim/RasSimulator.h"

namespace trv {

// The source name goes into each Failure the file system raises. The moment of construction counts
// too: temporary files older than it are taken for leftovers and removed once their folder can be
// locked.
std::unique_ptr<FileSystem> MakeFileSystem(const std::string& failureSource) {
    return std::make_unique<posix::PosixFileSystem>(failureSource);
}

std::unique_ptr<TextCodec> MakeTextCodec(const std::string& codePage) {
    return std::make_unique<posix::IconvCodec>(codePage);
}

// The service keeps references to both arguments, so they must outlive it: files reads and durably
// writes the INI file, codec converts names and values from UTF-8 and back.
std::unique_ptr<ProfileService> MakeProfileService(FileSystem& files, const TextCodec& codec) {
    return std::make_unique<posix::IniProfileService>(files, codec);
}

std::unique_ptr<Processes> MakeProcesses(const std::string& failureSource) {
    return std::make_unique<posix::PosixProcesses>(failureSource);
}

std::unique_ptr<Clock> MakeClock() {
    return std::make_unique<posix::PosixClock>();
}

std::unique_ptr<SystemInfo> MakeSystemInfo() {
    return std::make_unique<posix::PosixSystemInfo>();
}

std::unique_ptr<SystemMessages> MakeSystemMessages() {
    return std::make_unique<posix::PosixSystemMessages>();
}

std::unique_ptr<Shell> MakeShell(Processes& processes, const SystemInfo& system,
                                 const std::string& failureSource) {
    return std::make_unique<posix::PosixShell>(processes, system, failureSource);
}

// Making it succeeds; the failure comes when protect or unprotect is called.
std::unique_ptr<SecretProtection> MakeSecretProtection(const std::string& failureSource) {
    return std::make_unique<posix::NoSecretProtection>(failureSource);
}

std::unique_ptr<HttpClientFactory> MakeHttpClientFactory() {
    return std::make_unique<posix::CurlHttpClientFactory>();
}

// libxml2 is set up by the factory's first create(), not here.
std::unique_ptr<XmlDocumentFactory> MakeXmlDocumentFactory() {
    return std::make_unique<posix::LibXmlDocumentFactory>();
}

std::unique_ptr<FileDecoderFactory> MakeFileDecoderFactory(FileSystem& files) {
    return std::make_unique<posix::Base64FileDecoderFactory>(files);
}

std::unique_ptr<DigestFactory> MakeDigestFactory() {
    return std::make_unique<posix::OpenSslDigestFactory>();
}

// Linux has no dial-up service of its own: the simulator stands in for it.
std::unique_ptr<DialUpService> MakeDialUpService(FileSystem& files, const SystemInfo& system,
                                                 const std::string& simulatorFolder) {
    return std::make_unique<rassim::RasSimulator>(
        files, rassim::SimulatorSettings::fromEnvironment(system, simulatorFolder));
}

}  // namespace trv
