// The exchange's large cases on the real backends against a server on 127.0.0.1: the order
// upload of 1,000 order files of 100 KB each, and the download of 10,000 acknowledgement
// records. Beside each figure stands the time `curl` needs to move the same bytes to or from
// the same server, so the ratio is read from one run.
//
// The server runs in a child process, so that the agent's peak memory is measured alone.

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "exchange/HttpServerExchange.h"
#include "headless/HeadlessShell.h"
#include "headless/HeadlessWindows.h"
#include "headless/Transcript.h"
#include "posix/Base64FileDecoder.h"
#include "posix/CurlHttpClient.h"
#include "posix/IconvCodec.h"
#include "posix/IniProfileService.h"
#include "posix/LibXmlDocument.h"
#include "posix/NoSecretProtection.h"
#include "posix/OpenSslDigest.h"
#include "posix/PosixClock.h"
#include "posix/PosixFileSystem.h"
#include "posix/PosixProcesses.h"
#include "posix/PosixShell.h"
#include "posix/PosixSystemInfo.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

constexpr int kOrderFiles = 1000;
constexpr std::size_t kOrderFileBytes = 100 * 1024;
constexpr int kAckRecords = 10000;

double SecondsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The acknowledgement list the server hands out: 10,000 records of about 1 KB.
std::string AckList() {
    std::string list = "<acks>";
    for (int i = 0; i < kAckRecords; ++i) {
        list += "<ack><name>ACK" + std::to_string(i) + ".ACK</name><text>";
        for (int line = 0; line < 12; ++line) {
            list += "Order " + std::to_string(i) + " line " + std::to_string(line) +
                    ": 12 x part 4711-0815 confirmed, delivery next week\n";
        }
        list += "</text></ack>";
    }
    return list + "</acks>";
}

// Runs the server in this (child) process until it is killed. The last upload's body is
// kept in `uploadCopy`, for curl to send the same bytes.
[[noreturn]] void ServeUntilKilled(int portPipe, const std::string& uploadCopy) {
    httplib::Server server;
    const std::string acks = AckList();
    server.Post("/upload", [&](const httplib::Request& request, httplib::Response& response) {
        std::ofstream(uploadCopy, std::ios::binary) << request.body;
        response.set_content(std::to_string(request.body.size()) + " bytes received.",
                             "text/plain");
    });
    server.Post("/curl-upload", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(request.body.size()) + " bytes received.",
                             "text/plain");
    });
    server.Get("/acks", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(acks, "text/xml");
    });
    server.Post("/purge", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("purged", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    (void)!write(portPipe, &port, sizeof port);
    close(portPipe);
    server.listen_after_bind();
    _exit(0);
}

// Wall time of one curl run with `arguments`.
double CurlSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> all{"curl", "-s", "-S", "-o", "/dev/null"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto start = Stopwatch::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SecondsSince(start) : -1;
}

void WriteOrderFiles(const fs::path& folder, std::vector<std::string>& paths) {
    std::mt19937 random(42);
    std::string line(98, ' ');
    for (int i = 0; i < kOrderFiles; ++i) {
        std::string text;
        text.reserve(kOrderFileBytes);
        while (text.size() + 100 <= kOrderFileBytes) {
            for (char& c : line) c = static_cast<char>('A' + random() % 26);
            text += line + "\r\n";
        }
        fs::path path = folder / ("ORDER" + std::to_string(i) + ".TXT");
        std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path.string());
    }
}

}  // namespace

int main() {
    using namespace trv;
    const fs::path work = fs::temp_directory_path() / ("trv-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "orders");
    fs::create_directories(work / "acks");
    const std::string uploadCopy = (work / "upload.xml").string();

    int portPipe[2];
    if (pipe(portPipe) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        close(portPipe[0]);
        ServeUntilKilled(portPipe[1], uploadCopy);
    }
    close(portPipe[1]);
    int port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    posix::PosixSystemInfo system;
    posix::IconvCodec codec;
    posix::PosixFileSystem files("Parcelon");
    posix::IniProfileService profile(files, codec);
    posix::PosixClock clock;
    posix::PosixProcesses processes("Parcelon");
    posix::PosixShell shell(processes, system, "Parcelon");
    std::ostringstream ignored;
    headless::Transcript transcript(ignored);
    headless::HeadlessWindows windows(transcript, "Parcelon");
    posix::NoSecretProtection secrets("Parcelon");
    Platform platform{files, profile, processes, clock, system, shell, windows, codec, secrets};
    AgentRun run(platform, {work.string(), "Parcelon", ""});
    run.settings.UploadURL = base + "/upload?DealerID=D1";
    run.settings.AckDownloadURL = base + "/acks?DealerID=D1";
    run.settings.PurgeAcksURL = base + "/purge?DealerID=D1";
    run.request.AckFolder = (work / "acks").string() + "/";
    posix::CurlHttpClientFactory http;
    posix::LibXmlDocumentFactory xml;
    posix::Base64FileDecoderFactory decoders(files);
    posix::OpenSslDigestFactory digests;
    HttpServerExchange exchange(run, {http, xml, decoders, digests});

    std::vector<std::string> orderFiles;
    WriteOrderFiles(work / "orders", orderFiles);

    std::printf("Order upload: %d order files of %zu KB\n", kOrderFiles, kOrderFileBytes / 1024);
    const long before = PeakResidentKilobytes();
    auto start = Stopwatch::now();
    UploadAnswer answer = exchange.UploadOrders(orderFiles);
    const double uploadSeconds = SecondsSince(start);
    const long peakGrowth = PeakResidentKilobytes() - before;
    const auto documentBytes = fs::file_size(uploadCopy);
    const double curlUpload =
        CurlSeconds({"--data-binary", "@" + uploadCopy, base + "/curl-upload"});
    std::printf("  server: %s\n", answer.text.c_str());
    std::printf("  agent: %.2f s    curl, same bytes: %.2f s    ratio %.1f\n", uploadSeconds,
                curlUpload, uploadSeconds / curlUpload);
    std::printf("  document %.1f MB, peak memory growth %.1f MB = %.2f x the document (limit 3)\n",
                documentBytes / 1048576.0, peakGrowth / 1024.0,
                peakGrowth * 1024.0 / static_cast<double>(documentBytes));

    std::printf("Acknowledgement download: %d records, each stored durably\n", kAckRecords);
    start = Stopwatch::now();
    const std::string result = exchange.DownloadAcks();
    const double ackSeconds = SecondsSince(start);
    const double curlAcks = CurlSeconds({base + "/acks?DealerID=D1"});
    std::printf("  agent: %s\n", result.c_str());
    std::printf("  agent: %.2f s    curl, same bytes: %.2f s    ratio %.1f\n", ackSeconds, curlAcks,
                ackSeconds / curlAcks);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(work);
    return 0;
}
