/*
 * Brings the system's backends together behind one object and settles, once, whether the run shows
 * windows or writes a transcript. Both public constructors only pick where the transcript goes and
 * hand over to the private one, which makes the core backends and gathers them in `platform_`. The
 * accessors further down make the remaining backends on first use, keep them and return the same
 * object after that.
 */
#include "ProgramPlatform.h"

#include "headless/BoundedOutput.h"
#include "shared/BackgroundHttpClient.h"

namespace trv {
namespace {

// How long one transcript line may wait for standard output to take it.
constexpr std::chrono::seconds kLongestTranscriptWait{5};

// A headless run gets no session, so OpenNativeUi is not called, the window module is not loaded
// and no display is needed.
std::unique_ptr<NativeWindowSession> WindowsFor(bool headless, char* programPath,
                                                const std::string& programTitle) {
    return headless ? nullptr : OpenNativeUi(programPath, programTitle);
}

}  // namespace

ProgramPlatform::ProgramPlatform(char* programPath, const std::string& programTitle,
                                 std::ostream& transcriptOut)
    : ProgramPlatform(programPath, programTitle,
                      std::make_unique<headless::StreamOutput>(transcriptOut)) {}

ProgramPlatform::ProgramPlatform(char* programPath, const std::string& programTitle)
    : ProgramPlatform(
          programPath, programTitle,
          std::make_unique<headless::BoundedOutput>(
              WriteToStandardOutput,
              std::chrono::duration_cast<std::chrono::milliseconds>(kLongestTranscriptWait))) {}

// Members are made in the order the header declares them, and later ones use earlier ones:
// `profile_` needs `files_` and `codec_`, `headless_` must be known before `nativeWindows_` and
// `platform_`. The headless wrappers are made in a windowed run too but not chosen there.
// `nativeWindows_` is null when headless, so it may only be dereferenced in the windowed branch.
ProgramPlatform::ProgramPlatform(char* programPath, const std::string& programTitle,
                                 std::unique_ptr<headless::TranscriptOutput> transcriptOutput)
    : title_(programTitle),
      system_(MakeSystemInfo()),
      codec_(MakeTextCodec()),
      files_(MakeFileSystem(programTitle)),
      profile_(MakeProfileService(*files_, *codec_)),
      clock_(MakeClock()),
      processes_(MakeProcesses(programTitle)),
      shell_(MakeShell(*processes_, *system_, programTitle)),
      secrets_(MakeSecretProtection(programTitle)),
      headless_(system_->environment("TRV_UI") == "headless"),
      transcriptOutput_(std::move(transcriptOutput)),
      transcript_(*transcriptOutput_),
      headlessWindows_(transcript_, *files_, programTitle),
      headlessProcesses_(*processes_, transcript_),
      headlessShell_(*shell_, transcript_),
      nativeWindows_(WindowsFor(headless_, programPath, programTitle)),
      platform_{
          *files_,
          *profile_,
          headless_ ? static_cast<Processes&>(headlessProcesses_) : *processes_,
          *clock_,
          *system_,
          headless_ ? static_cast<Shell&>(headlessShell_) : *shell_,
          headless_ ? static_cast<WindowToolkit&>(headlessWindows_) : nativeWindows_->windows(),
          *codec_,
          *secrets_},
      programFolder_(ProgramFolder(programPath)) {}

HttpClientFactory& ProgramPlatform::httpClients() {
    // The requests go out beside the windows, which go on painting and answering meanwhile.
    if (!httpClients_) {
        // Takes the windows from `platform_`, so it works with the toolkit chosen for this run.
        // Declared after `platform_` and the windows, the factory is destroyed before them.
        httpClients_ = std::make_unique<BackgroundHttpClientFactory>(MakeHttpClientFactory(),
                                                                     platform_.windows);
    }
    return *httpClients_;
}

XmlDocumentFactory& ProgramPlatform::xmlDocuments() {
    if (!xmlDocuments_) xmlDocuments_ = MakeXmlDocumentFactory();
    return *xmlDocuments_;
}

FileDecoderFactory& ProgramPlatform::fileDecoders() {
    if (!fileDecoders_) fileDecoders_ = MakeFileDecoderFactory(*files_);
    return *fileDecoders_;
}

DigestFactory& ProgramPlatform::digests() {
    if (!digests_) digests_ = MakeDigestFactory();
    return *digests_;
}

SystemMessages& ProgramPlatform::systemMessages() {
    if (!systemMessages_) systemMessages_ = MakeSystemMessages();
    return *systemMessages_;
}

DialUpService& ProgramPlatform::dialUpService() {
    if (!dialUpService_) {
        // A program in /opt/trv passes /opt/trv/rassim. If making the service throws, the pointer
        // stays empty and the next call tries again.
        dialUpService_ = MakeDialUpService(*files_, *system_, programFolder_ + "/rassim");
    }
    return *dialUpService_;
}

}  // namespace trv
