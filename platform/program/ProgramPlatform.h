#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "headless/HeadlessShell.h"
#include "headless/HeadlessWindows.h"
#include "headless/TranscribingProcesses.h"
#include "headless/Transcript.h"
#include "platform/NativeBackends.h"
#include "platform/Platform.h"
#include "platform/ProgramStart.h"

namespace trv {

// The platform a program runs on: the system's own backends, with the native windows, or,
// when the environment variable TRV_UI is "headless", the transcript in their place (no
// window, no browser; child processes still start, each written to the transcript).
class ProgramPlatform {
  public:
    // `programTitle` is the source of the failures the backends raise. Throws
    // std::runtime_error when a windowed run finds no display.
    ProgramPlatform(char* programPath, const std::string& programTitle,
                    std::ostream& transcriptOut);
    // The same with the transcript on standard output, where a reader that takes nothing
    // (a full pipe) or is gone never holds the program up for more than a few seconds: the
    // lines it does not take are dropped.
    ProgramPlatform(char* programPath, const std::string& programTitle);

    // Where the transcript tells, once, that it drops lines.
    void tellTranscriptDropsTo(headless::Transcript::DropNotice notice) {
        transcript_.tellDropsTo(std::move(notice));
    }

    // The program's title, the source of the failures the backends raise.
    const std::string& title() const { return title_; }
    Platform& platform() { return platform_; }
    FileSystem& files() { return *files_; }
    SystemInfo& system() { return *system_; }

    // The backends of the exchanges with the server and of the dial-up, which only the
    // agent uses: each made when it is first asked for. The dial-up service throws a
    // Failure for a simulator setting it cannot take; on a system without a dial-up
    // service of its own, the simulator keeps its files beside the program unless
    // TRV_RASSIM_DIR names another folder.
    HttpClientFactory& httpClients();
    XmlDocumentFactory& xmlDocuments();
    FileDecoderFactory& fileDecoders();
    DigestFactory& digests();
    SystemMessages& systemMessages();
    DialUpService& dialUpService();

  private:
    ProgramPlatform(char* programPath, const std::string& programTitle,
                    std::unique_ptr<headless::TranscriptOutput> transcriptOutput);

    std::string title_;
    std::unique_ptr<SystemInfo> system_;
    std::unique_ptr<TextCodec> codec_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<ProfileService> profile_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Processes> processes_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<SecretProtection> secrets_;
    bool headless_;
    std::unique_ptr<headless::TranscriptOutput> transcriptOutput_;
    headless::Transcript transcript_;
    headless::HeadlessWindows headlessWindows_;
    headless::TranscribingProcesses headlessProcesses_;
    headless::HeadlessShell headlessShell_;
    std::unique_ptr<NativeWindowSession> nativeWindows_;
    Platform platform_;
    std::string programFolder_;
    std::unique_ptr<HttpClientFactory> httpClients_;
    std::unique_ptr<XmlDocumentFactory> xmlDocuments_;
    std::unique_ptr<FileDecoderFactory> fileDecoders_;
    std::unique_ptr<DigestFactory> digests_;
    std::unique_ptr<SystemMessages> systemMessages_;
    std::unique_ptr<DialUpService> dialUpService_;
};

}  // namespace trv
