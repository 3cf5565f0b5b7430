// Each exchange run once per fallible call, with that call failing as the system fails it
// (disk full, access denied, connection reset, stall). After every run: nothing the server
// was told to purge or mark is missing or incomplete on disk, no file under a final name is
// incomplete, the order marker goes only after a confirmed upload, the failure was reported,
// and no temporary file stays.

#include <map>

#include "AgentHarness.h"
#include "Base64Text.h"
#include "ExchangeFixture.h"
#include "FaultInjection.h"
#include "RunSequence.h"
#include "ServiceAccount.h"
#include "base/Text.h"
#include "shared/TemporaryFiles.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Files = std::map<std::string, std::string>;  // name -> bytes

struct Fault {
    const char* name;
    std::optional<FileFault> file;
    std::optional<HttpFault> http;
};

const Fault kFaults[] = {
    {"disk full", FileFault::DiskFull, std::nullopt},
    {"access denied", FileFault::AccessDenied, std::nullopt},
    {"connection reset", std::nullopt, HttpFault::Reset},
    {"stall", std::nullopt, HttpFault::Stall},
};

// No procedure here makes this many fallible calls: a loop that gets there never ends.
constexpr std::size_t kMostCalls = 400;

// The files of a folder under final names (temporary ones are listed apart).
struct FolderContents {
    Files files;
    std::vector<std::string> temporaries;
};

FolderContents ContentsOf(const TempFolder& folder) {
    FolderContents contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryFileName(name)) {
            contents.temporaries.push_back(name);
        } else if (entry.is_regular_file()) {
            contents.files[name] = folder.read(name);
        }
    }
    return contents;
}

// One run of the agent on the real file system and HTTP client behind the fault
// decorators, against a loopback server.
class FaultyAgentRun {
  public:
    FaultyAgentRun(const Fault& fault, std::size_t failingCall)
        : files(fakes.files, "Parcelon", fault.file.value_or(FileFault::DiskFull), filePlan),
          http(*realHttp, fault.http.value_or(HttpFault::Reset), httpPlan) {
        (fault.file ? filePlan : httpPlan).failCall(failingCall);
        resetFault = !fault.file && fault.http == HttpFault::Reset;
        filePlan.arm(false);
        httpPlan.arm(false);
        UseLoopbackServer(run, server);
        run.request.AckFolder = acks.path() + "/";
        run.request.DownloadFolder = downloads.path() + "/";
        run.serviceAccount.Password = "s3cret";
        run.serviceAccount.StallTimeoutSeconds = 1;
    }

    // Runs `procedure` with the fault armed, as `main` runs the agent; the exit code when
    // a report ended it. Anything else escaping is a crash of the agent.
    std::optional<int> perform(const std::function<void()>& procedure) {
        filePlan.arm(true);
        httpPlan.arm(true);
        std::optional<int> end;
        try {
            procedure();
        } catch (const ProgramEnd& programEnd) {
            end = programEnd.exitCode;
        } catch (const std::exception& escaped) {
            ADD_FAILURE() << "escaped the agent: " << escaped.what();
        }
        filePlan.arm(false);
        httpPlan.arm(false);
        return end;
    }

    const FaultPlan& plan() const { return filePlan.hit() ? filePlan : httpPlan; }
    bool hit() const { return plan().hit(); }

    // Everything the agent reported: log, message boxes, standard error.
    std::string reports() const {
        std::string all = folder.exists("Parcelon.log") ? folder.read("Parcelon.log") : "";
        for (const WindowEvent& box : fakes.windows.eventsOf("messagebox")) all += box.text;
        return all + fakes.windows.standardError;
    }

    // The injected failure was reported and ended the run with a non-zero exit code. Three
    // failures are taken otherwise by design: a log that cannot be written lets the run go
    // on (the entry goes to standard error instead); a received file that cannot be stored
    // is refused alone, reported, and the others go on; and a settings file that cannot be
    // read reads as an empty one, as the system's own profile service has it (what follows
    // from the missing value is checked like any other outcome).
    void expectReported(const std::optional<int>& end) const {
        if (!hit()) return;
        const std::string& call = plan().failedCall();
        if (call == "readFile " + run.iniPath) return;
        const std::string& failure = plan().failure();
        ASSERT_FALSE(failure.empty()) << call;
        EXPECT_NE(reports().find(failure), std::string::npos)
            << "not reported: " << failure << "\nreports:\n"
            << reports();
        if (end) {
            EXPECT_NE(*end, 0);
        } else if (call.starts_with("send ") && resetFault) {
            // A request reset before its answer is sent again, and the run goes on; the
            // try that failed is in the log.
            EXPECT_NE(reports().find("got no answer"), std::string::npos) << reports();
        } else {
            const bool receivedFile = call.starts_with("writeFileDurably " + acks.path()) ||
                                      call.starts_with("writeFileDurably " + downloads.path());
            EXPECT_TRUE(call == "appendFile " + folder.file("Parcelon.log") || receivedFile)
                << "the run went on after " << call;
        }
    }

    void expectNoTemporaryFiles() const {
        for (const TempFolder* where : {&folder, &acks, &downloads, &orders}) {
            EXPECT_EQ(ContentsOf(*where).temporaries, std::vector<std::string>{}) << where->path();
        }
    }

    bool resetFault = false;
    TempFolder folder;
    TempFolder acks;
    TempFolder downloads;
    TempFolder orders;
    FakePlatform fakes;
    FaultPlan filePlan;
    FaultPlan httpPlan;
    FaultyFileSystem files;
    std::unique_ptr<ProfileService> profile = MakeProfileService(files, fakes.codec);
    Platform platform{files,       *profile,      fakes.processes, fakes.clock,  fakes.system,
                      fakes.shell, fakes.windows, fakes.codec,     fakes.secrets};
    // An order transmission with the order list and marker file in `orders`.
    AgentRun run{platform,
                 {folder.path(), "Parcelon",
                  "/f F10 /d D1 /p secret /l " + orders.file("orders.lst") + " /s " +
                      orders.file("failure")}};
    LoopbackHttpServer server;
    std::unique_ptr<HttpClientFactory> realHttp = MakeHttpClientFactory();
    FaultyHttpClientFactory http;
    std::unique_ptr<XmlDocumentFactory> xml = MakeXmlDocumentFactory();
    std::unique_ptr<FileDecoderFactory> decoders = MakeFileDecoderFactory(files);
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    HttpServerExchange exchange{run, {http, *xml, *decoders, *digests}};
};

// Runs `scenario` once for every fallible call with each fault, until a run makes fewer
// calls than the number to fail; `check` sees every run.
void WithEveryCallFailing(
    const std::function<std::optional<int>(FaultyAgentRun&)>& scenario,
    const std::function<void(const FaultyAgentRun&, const std::optional<int>&)>& check) {
    for (const Fault& fault : kFaults) {
        for (std::size_t call = 1;; ++call) {
            SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(call));
            FaultyAgentRun agent(fault, call);
            const std::optional<int> end = scenario(agent);
            agent.expectReported(end);
            agent.expectNoTemporaryFiles();
            check(agent, end);
            if (::testing::Test::HasFailure()) return;  // one run's story is enough to read
            if (!agent.hit()) break;
            ASSERT_LT(call, kMostCalls);
        }
    }
}

// The names listed in the bodies of the requests to `path` (one per CR LF line).
std::vector<std::string> NamesSentTo(const LoopbackHttpServer& server, const std::string& path) {
    std::vector<std::string> names;
    for (const ReceivedRequest& request : server.requestsTo(path)) {
        for (std::string& name : SplitAll(request.body, kCrLf)) {
            if (!name.empty()) names.push_back(std::move(name));
        }
    }
    return names;
}

// Every file under a final name is one the server sent, complete; every name the server
// was told about is such a file; and a run that met no fault stored every file.
void ExpectStoredAsTold(const FolderContents& stored, const Files& sent,
                        const std::vector<std::string>& told, bool complete) {
    for (const auto& [name, bytes] : stored.files) {
        auto original = sent.find(name);
        ASSERT_NE(original, sent.end()) << "unexpected file " << name;
        EXPECT_EQ(bytes.size(), original->second.size()) << name << " is incomplete";
        EXPECT_TRUE(bytes == original->second) << name << " differs from what was sent";
    }
    for (const std::string& name : told) {
        EXPECT_EQ(stored.files.count(name), 1u) << name << " was reported stored but is missing";
    }
    if (complete) {
        EXPECT_EQ(stored.files.size(), sent.size());
        EXPECT_EQ(told.size(), sent.size());
    }
}

// Bytes of every value, so that a half-written file shows.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

TEST(FaultInjection, AcknowledgementsArePurgedOnlyOnceStored) {
    // Acknowledgements are text: their line breaks arrive as LF and are stored as CR LF.
    const Files sent{{"A1.ACK", "order A1\r\naccepted\r\n"},
                     {"B2.ACK", "order B2\r\n" + std::string(20000, 'b') + "\r\n"},
                     {"C3.ACK", "order C3\r\nrefused\r\n"}};
    std::string list = "<acks>";
    for (const auto& [name, text] : sent) {
        std::string lines = text;
        std::erase(lines, '\r');
        list += "<ack><name>" + name + "</name><text>" + lines + "</text></ack>";
    }
    list += "</acks>";

    WithEveryCallFailing(
        [&](FaultyAgentRun& agent) {
            agent.server.answer("/trv/GetAcks", {Ok(list)});
            agent.server.answer("/trv/PurgeAcks", {Ok("purged")});
            return agent.perform([&] { agent.exchange.DownloadAcks(); });
        },
        [&](const FaultyAgentRun& agent, const std::optional<int>&) {
            ExpectStoredAsTold(ContentsOf(agent.acks), sent,
                               NamesSentTo(agent.server, "/trv/PurgeAcks"), !agent.hit());
        });
}

TEST(FaultInjection, DownloadsAreMarkedOnlyOnceStored) {
    const Files sent{{"PRICES.DAT", Pattern(300000, 7)},
                     {"NEWS.TXT", "news\r\n"},
                     {"PARTS.DAT", Pattern(40000, 3)}};
    std::string list = "<files>";
    for (const auto& [name, bytes] : sent) {
        list += "<file><name>" + name + "</name><data>" + Base64Text(bytes, 76) + "</data><about>" +
                name + "</about></file>";
    }
    list += "</files>";

    WithEveryCallFailing(
        [&](FaultyAgentRun& agent) {
            agent.server.answer("/trv/GetFiles", {Ok(list)});
            agent.server.answer("/trv/MarkFiles", {Ok("marked")});
            return agent.perform([&] { agent.exchange.DownloadFiles(); });
        },
        [&](const FaultyAgentRun& agent, const std::optional<int>&) {
            ExpectStoredAsTold(ContentsOf(agent.downloads), sent,
                               NamesSentTo(agent.server, "/trv/MarkFiles"), !agent.hit());
        });
}

TEST(FaultInjection, TheOrderMarkerGoesOnlyAfterAConfirmedUpload) {
    WithEveryCallFailing(
        [&](FaultyAgentRun& agent) {
            agent.orders.write("A1.TXT", "order A1\r\n");
            agent.orders.write("B2.TXT", "order B2\r\n");
            agent.orders.write("orders.lst", agent.orders.file("A1.TXT") + "\r\n" +
                                                 agent.orders.file("B2.TXT") + "\r\n");
            agent.orders.write("failure", "");
            const std::string address = agent.server.url("").substr(7);  // after "http://"
            agent.folder.write("Parcelon.ini",
                               "[APP]\r\nIISIPAddress=" + address +
                                   "\r\nAckPollPeriodSeconds=5\r\nUploadURL=trv/Upload\r\n"
                                   "AuthenticateURL=trv/Login\r\nDealerStatusURL=trv/"
                                   "DealerStatus\r\nTRVURL=trv/App\r\n[SETUP]\r\n"
                                   "ConnectionType=WWW\r\nDUNName=\r\n[SERVICE]\r\n"
                                   "StallTimeout=1\r\n");
            agent.fakes.system.variables[kServicePasswordVariable] = "s3cret";
            agent.server.answer("/trv/Login", {Ok("Success")});
            agent.server.answer("/trv/DealerStatus", {Ok("OK")});
            agent.server.answer("/trv/Upload", {Ok("2 order file(s) received.")});
            ScriptedServices rest;
            return agent.perform([&] {
                RunSequence(agent.run, {agent.exchange, rest, rest, rest}).Main();
                agent.fakes.windows.runEventLoop();
            });
        },
        [&](const FaultyAgentRun& agent, const std::optional<int>&) {
            const bool markerGone = !agent.orders.exists("failure");
            const auto& answered = agent.http.answered();
            const bool confirmed =
                std::find(answered.begin(), answered.end(), "POST /trv/Upload") != answered.end();
            EXPECT_TRUE(!markerGone || confirmed) << "the marker went without a confirmation";
            if (!agent.hit()) {
                EXPECT_TRUE(markerGone);
            }
            for (const ReceivedRequest& upload : agent.server.requestsTo("/trv/Upload")) {
                EXPECT_NE(upload.body.find("order A1"), std::string::npos);
                EXPECT_NE(upload.body.find("order B2"), std::string::npos);
            }
        });
}

}  // namespace
}  // namespace trv::test
