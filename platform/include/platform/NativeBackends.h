#pragma once

// The backends of the system the program was built for (POSIX or Win32), made behind
// their interfaces. `main` and the tests that want real files, real text conversion or
// real processes build them here, so neither has to name a backend of its own.

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DialUpService.h"
#include "platform/Digest.h"
#include "platform/FileDecoder.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/Processes.h"
#include "platform/ProfileService.h"
#include "platform/SecretProtection.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "platform/SystemMessages.h"
#include "platform/TextCodec.h"
#include "platform/XmlDocument.h"

namespace trv {

// `failureSource` is the source text of the failures the backend raises (the program's
// title). A backend keeps references to the services it is given; they must outlive it.
std::unique_ptr<FileSystem> MakeFileSystem(const std::string& failureSource);
// Throws a Failure for a code page the system does not know.
std::unique_ptr<TextCodec> MakeTextCodec(const std::string& codePage = "windows-1252");
std::unique_ptr<ProfileService> MakeProfileService(FileSystem& files, const TextCodec& codec);
std::unique_ptr<Processes> MakeProcesses(const std::string& failureSource);
std::unique_ptr<Clock> MakeClock();
std::unique_ptr<SystemInfo> MakeSystemInfo();
std::unique_ptr<SystemMessages> MakeSystemMessages();
std::unique_ptr<Shell> MakeShell(Processes& processes, const SystemInfo& system,
                                 const std::string& failureSource);
std::unique_ptr<SecretProtection> MakeSecretProtection(const std::string& failureSource);

// The server exchange's HTTP client, XML parser and file decoder. The decoder writes its
// files through `files`.
std::unique_ptr<HttpClientFactory> MakeHttpClientFactory();
std::unique_ptr<XmlDocumentFactory> MakeXmlDocumentFactory();
std::unique_ptr<FileDecoderFactory> MakeFileDecoderFactory(FileSystem& files);
// The system's hash functions (the order upload's idempotency key).
std::unique_ptr<DigestFactory> MakeDigestFactory();

// The dial-up service: on Windows the system's own (rasapi32). A system without one gets
// the simulator, keeping its files through `files` in `simulatorFolder` unless the
// environment names other places (TRV_RASSIM_DIR and the other TRV_RASSIM_ variables);
// it throws a Failure for an environment value it cannot take.
std::unique_ptr<DialUpService> MakeDialUpService(FileSystem& files, const SystemInfo& system,
                                                 const std::string& simulatorFolder);

}  // namespace trv
