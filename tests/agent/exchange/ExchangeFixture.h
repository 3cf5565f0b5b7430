#pragma once

// The exchange procedures on the real HTTP client, XML parser and file decoder, against a
// loopback server started by the test, with the platform fakes for windows and clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "AgentRun.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "SystemUnderTest.h"
#include "exchange/HttpServerExchange.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;

// An HTTP client factory that can create nothing, as a machine without a client.
class NoHttpClients final : public HttpClientFactory {
  public:
    std::unique_ptr<HttpClient> create(const HttpLimits&) override { return nullptr; }
};

// Points every address of the run's settings at `server`, for dealer D1.
inline void UseLoopbackServer(AgentRun& run, const LoopbackHttpServer& server) {
    const std::string dealer = "?DealerID=D1";
    run.settings.AuthenticateURL =
        server.url("/trv/Login" + dealer +
                   "&Password=pw%231&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1");
    run.settings.AuthenticateURLForReports = server.url(
        "/trv/Login" + dealer + "&Password=&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1");
    run.settings.DealerStatusURL = server.url("/trv/DealerStatus" + dealer + "&Password=pw%231");
    run.settings.OnlineStatusURL = server.url("/trv/Online" + dealer + "&Password=pw%231");
    run.settings.UploadURL = server.url("/trv/Upload" + dealer);
    run.settings.AckDownloadURL = server.url("/trv/GetAcks" + dealer);
    run.settings.PurgeAcksURL = server.url("/trv/PurgeAcks" + dealer);
    run.settings.FileDownloadURL = server.url("/trv/GetFiles" + dealer);
    run.settings.MarkDownloadsURL = server.url("/trv/MarkFiles" + dealer);
}

class ExchangeTest : public ::testing::Test {
  protected:
    ExchangeTest() : run(fakes.platform, {folder.path(), "Parcelon", ""}) {
        UseLoopbackServer(run, server);
        run.request.DealerID = "D1";
        run.request.AckFolder = acks.path() + "/";
        run.request.DownloadFolder = downloads.path() + "/";
        run.serviceAccount.Password = "s3cret";
        run.serviceAccount.StallTimeoutSeconds = 1;
    }

    // Runs `procedure`; the exit code when it ended the agent, nothing when it returned.
    std::optional<int> endCode(const std::function<void()>& procedure) {
        try {
            procedure();
        } catch (const ProgramEnd& end) {
            return end.exitCode;
        }
        return std::nullopt;
    }

    std::string log() const {
        return folder.exists("Parcelon.log") ? folder.read("Parcelon.log") : "";
    }

    // The log entry a reason phrase other than "OK" leaves.
    std::string statusEntry(const std::string& text) const {
        return "\r\nError occured at " + fakes.clock.dateTime + "\r\n" + text + "\r\n";
    }

    // The one message box a report showed, or "" when none was shown.
    std::string shownReport() const {
        auto boxes = fakes.windows.eventsOf("messagebox");
        return boxes.size() == 1 ? boxes[0].text : "";
    }

    std::vector<std::string> filesIn(const TempFolder& where) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(where.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    TempFolder acks;
    TempFolder downloads;
    FakePlatform fakes;
    LoopbackHttpServer server;
    AgentRun run;
    std::unique_ptr<HttpClientFactory> http = MakeHttpClientFactory();
    std::unique_ptr<XmlDocumentFactory> xml = MakeXmlDocumentFactory();
    std::unique_ptr<FileDecoderFactory> decoders = MakeFileDecoderFactory(fakes.files);
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    HttpServerExchange exchange{run, {*http, *xml, *decoders, *digests}};
};

}  // namespace trv::test
