// The exchange's large cases on the real backends against a server on 127.0.0.1, each figure
// beside its reference from the same run:
//
// - the order upload of 100 MB (1,000 files of 100 KB) beside curl sending the same bytes to
//   the same server, and the agent's peak memory growth for 100 MB and 400 MB of orders;
// - 10,000 acknowledgements, and 1,000 downloads of 100 KB decoded from base64 (served
//   compressed, and uncompressed), each beside curl fetching the same answer plus store_floor
//   storing the same files durably;
// - one download of 50 MB and one of 200 MB, the agent's peak memory growth beside the peak
//   memory of `curl -o` fetching the same answer in the same run; and the growth for lists of
//   1,000, 10,000 and 100,000 small records of either kind;
// - the built agent polling with nothing to fetch at a period of 1 s, and the pauses both
//   programs wait in, as a share of one core;
// - the built agent's start to its first request reaching the server, beside curl's;
// - ten polling ticks over https, the agent's time and TLS handshakes beside curl making the
//   same requests over one kept connection (one command line);
// - a download list of a 10 MB price list from a server that compresses, the bytes that
//   crossed the line beside the answer's own size.
//
// Every figure ends its line with "ratio R (limit L)". `--quick` shortens the idle watch
// from 30 s to 5 s; everything else runs as in the full run. Naming parts (upload, receive,
// memory, start, idle, network) runs only those, for a closer look at one.
//
// The server runs in a child process, so that the agent's memory is measured alone. The
// goals are set for two cores: run it as `taskset -c 0,1 exchange_benchmark`.

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "AgentRun.h"
#include "exchange/HttpServerExchange.h"
#include "platform/NativeBackends.h"
#include "program/ProgramPlatform.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;
using trv::ProgramPlatform;
using trv::agent::AgentRun;
using trv::agent::HttpServerExchange;

namespace {

constexpr std::size_t kOrderFileBytes = 100 * 1024;
constexpr int kOrderFilesSmall = 1000;  // 100 MB
constexpr int kOrderFilesLarge = 4000;  // 400 MB
constexpr int kAckRecords = 10000;
constexpr int kDownloads = 1000;
constexpr std::size_t kDownloadBytes = 100 * 1024;
constexpr std::size_t kLargeDownloadMegabytes[] = {50, 200};
constexpr int kRecordCounts[] = {1000, 10000, 100000};
// The most a download's or a list's handling may add to the agent's memory, whatever its size.
constexpr double kMemoryGoalMB = 16;
constexpr int kStartRuns = 5;
constexpr int kTlsTicks = 10;
constexpr std::size_t kPriceListBytes = 10 * 1024 * 1024;

int overLimit = 0;

// A stream buffer that takes everything and keeps nothing.
class NullBuffer final : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// One figure, its reference and the ratio against its limit, on one line.
void Report(const std::string& what, const std::string& figures, double ratio, double limit) {
    if (!(ratio <= limit)) ++overLimit;
    std::printf("%-52s %s    ratio %.3f (limit %g)\n", what.c_str(), figures.c_str(), ratio, limit);
    std::fflush(stdout);
}

std::string Seconds(const char* label, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.3f s", label, seconds);
    return text;
}

double SecondsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

std::int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Stopwatch::now().time_since_epoch())
        .count();
}

// The peak resident memory of this process in KB since the last reset, which sets it to
// the memory resident now.
long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double CpuSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of another process so far.
double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) return -1;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Base64(std::string_view bytes) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t column = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
        text += kLetters[(group >> 18) & 63];
        text += kLetters[(group >> 12) & 63];
        text += at + 1 < bytes.size() ? kLetters[(group >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? kLetters[group & 63] : '=';
        if ((column += 4) == 76) {
            text += '\n';
            column = 0;
        }
    }
    return text;
}

// The acknowledgement list: 10,000 records of about 1 KB.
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

// The download list: 1,000 files of 100 KB of binary bytes, in base64 lines of 76 letters.
std::string DownloadList() {
    std::mt19937 random(7);
    std::string bytes(kDownloadBytes, '\0');
    std::string list = "<files>";
    for (int i = 0; i < kDownloads; ++i) {
        for (char& c : bytes) c = static_cast<char>(random());
        list += "<file><name>DL" + std::to_string(i) + ".BIN</name><data>" + Base64(bytes) +
                "</data><description>Price list " + std::to_string(i) + "</description></file>";
    }
    return list + "</files>";
}

// Produces a list answer a piece at a time through `sink`, so that the server holds no
// answer of hundreds of MB: `head`, then the pieces `next` gives until it gives none, then
// `tail`.
void ServeInPieces(httplib::Response& response, const char* contentType, std::string head,
                   std::function<std::string()> next, std::string tail) {
    struct Pieces {
        std::string head, tail;
        std::function<std::string()> next;
        bool headSent = false;
    };
    auto pieces =
        std::make_shared<Pieces>(Pieces{std::move(head), std::move(tail), std::move(next)});
    response.set_chunked_content_provider(
        contentType, [pieces](std::size_t, httplib::DataSink& sink) {
            if (!pieces->headSent) {
                pieces->headSent = true;
                return sink.write(pieces->head.data(), pieces->head.size());
            }
            const std::string piece = pieces->next();
            if (!piece.empty()) return sink.write(piece.data(), piece.size());
            sink.write(pieces->tail.data(), pieces->tail.size());
            sink.done();
            return true;
        });
}

// A download list with one file of `megabytes` MB of random bytes, made while it is sent.
void ServeLargeDownload(httplib::Response& response, std::size_t megabytes) {
    auto random = std::make_shared<std::mt19937>(11);
    auto left = std::make_shared<std::size_t>(megabytes << 20);
    ServeInPieces(
        response, "application/octet-stream", "<files><file><name>LARGE.BIN</name><data>",
        [random, left] {
            std::string bytes(std::min<std::size_t>(*left, 57 * 4096), '\0');
            for (char& c : bytes) c = static_cast<char>((*random)());
            *left -= bytes.size();
            return Base64(bytes);
        },
        "</data><description>Catalogue</description></file></files>");
}

// A list of `count` small records: acknowledgements of about 100 characters, or downloads of
// 100 bytes.
void ServeManyRecords(httplib::Response& response, bool downloads, int count) {
    auto next = std::make_shared<int>(0);
    ServeInPieces(
        response, "application/octet-stream", downloads ? "<files>" : "<acks>",
        [next, count, downloads] {
            std::string piece;
            for (; *next < count && piece.size() < 64 * 1024; ++*next) {
                const std::string number = std::to_string(*next);
                if (downloads) {
                    piece += "<file><name>DL" + number + ".BIN</name><data>" +
                             Base64(std::string(100, static_cast<char>(*next))) +
                             "</data><description>Part list " + number + "</description></file>";
                } else {
                    piece += "<ack><name>ACK" + number + ".ACK</name><text>Order " + number +
                             ": 12 x part 4711-0815 confirmed, delivery next week, thank you\n"
                             "</text></ack>";
                }
            }
            return piece;
        },
        downloads ? "</files>" : "</acks>");
}

// What the server tells the benchmark, in memory both processes share.
struct ServerWatch {
    std::atomic<std::int64_t> firstProbe{0};  // when a request to /probe last arrived first
    std::atomic<int> onlineAnswers{0};
    std::atomic<bool> dealerOffline{false};
    std::atomic<int> tlsHandshakes{0};  // completed on the https server
    std::atomic<int> tlsRequests{0};
};

// A price list as a supplier sends it: 10 MB of text lines, part by part.
std::string PriceListText() {
    std::mt19937 random(13);
    std::string text;
    text.reserve(kPriceListBytes + 128);
    char line[128];
    for (int part = 0; text.size() < kPriceListBytes; ++part) {
        std::snprintf(line, sizeof line, "%07d;PART-%05u;%s %u mm;%u.%02u;EUR;%u\r\n", part,
                      static_cast<unsigned>(random() % 100000),
                      part % 3 == 0   ? "Bolt, zinc-plated"
                      : part % 3 == 1 ? "Washer"
                                      : "Nut, M8",
                      static_cast<unsigned>(random() % 200), static_cast<unsigned>(random() % 500),
                      static_cast<unsigned>(random() % 100), static_cast<unsigned>(random() % 50));
        text += line;
    }
    text.resize(kPriceListBytes);
    return text;
}

std::string PriceDownloadList() {
    return "<files><file><name>PRICES.TXT</name><data>" + Base64(PriceListText()) +
           "</data><description>Price list</description></file></files>";
}

// The https server's handshakes, counted from OpenSSL's state callback in the server process.
ServerWatch* tlsWatch = nullptr;
void CountHandshake(const SSL*, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_DONE) && tlsWatch) ++tlsWatch->tlsHandshakes;
}

// The lists of a polling tick over https, empty, and the online status.
void ServeTls(httplib::SSLServer& server, ServerWatch& watch) {
    tlsWatch = &watch;
    SSL_CTX_set_info_callback(server.ssl_context(), &CountHandshake);
    // A server that keeps a connection for as many requests as the client sends on it (the
    // library's default is 5), and answers without waiting for delayed acknowledgements.
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    auto answer = [&watch](const char* body) {
        return [&watch, body](const httplib::Request&, httplib::Response& response) {
            ++watch.tlsRequests;
            response.set_content(body, "text/xml");
        };
    };
    server.Get("/tick/acks", answer("<acks></acks>"));
    server.Get("/tick/files", answer("<files></files>"));
    server.Get("/tick/online", answer("xTrue"));
    server.Post("/tick/purge", answer(""));
    server.Post("/tick/mark", answer(""));
}

// A relay on a loopback port to another one, which counts the bytes that come back from the
// server: what crossed the line, as the server's compression left it.
class CountingRelay {
  public:
    explicit CountingRelay(int serverPort) : serverPort_(serverPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        if (pipe(stop_) != 0) return;
        thread_ = std::thread([this] { relay(); });
    }
    ~CountingRelay() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
    }
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    int port() const { return port_; }
    std::uint64_t bytesFromServer() const { return fromServer_; }
    int connections() const { return connections_; }

  private:
    // One connection at a time, as the agent's client keeps one.
    void relay() {
        for (;;) {
            pollfd waiting[] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            if (poll(waiting, 2, -1) < 0 || waiting[0].revents) return;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                if (!pump(client, server)) {
                    close(server);
                    close(client);
                    return;
                }
            }
            close(server);
            close(client);
        }
    }
    // False when the relay is to stop.
    bool pump(int client, int server) {
        char buffer[256 * 1024];
        for (;;) {
            pollfd ends[] = {{stop_[0], POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ends, 3, -1) < 0 || ends[0].revents) return false;
            for (int side : {1, 2}) {
                if (!ends[side].revents) continue;
                const ssize_t got = read(ends[side].fd, buffer, sizeof buffer);
                if (got <= 0) return true;
                if (side == 2) fromServer_ += static_cast<std::uint64_t>(got);
                const int to = side == 1 ? server : client;
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n =
                        write(to, buffer + sent, static_cast<std::size_t>(got - sent));
                    if (n <= 0) return true;
                    sent += n;
                }
            }
        }
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<std::uint64_t> fromServer_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Runs the server in this (child) process until it is killed. An upload's body goes to
// `uploadCopy` as it arrives, for curl to send the same bytes.
[[noreturn]] void ServeUntilKilled(int portPipe, const std::string& uploadCopy,
                                   const std::string& certificate, const std::string& key,
                                   ServerWatch& watch) {
    httplib::Server server;
    const std::string acks = AckList();
    const std::string downloads = DownloadList();
    auto text = [](httplib::Response& response, const std::string& body) {
        response.set_content(body, "text/plain");
    };
    // Stores an upload's body in `path` as it arrives and answers with its size; curl's upload
    // is stored as the agent's is, so that the server does the same work for both.
    auto storeUpload = [&](std::string path) {
        return [&text, path](const httplib::Request&, httplib::Response& response,
                             const httplib::ContentReader& reader) {
            std::ofstream copy(path, std::ios::binary);
            std::uint64_t size = 0;
            reader([&](const char* data, std::size_t length) {
                copy.write(data, static_cast<std::streamsize>(length));
                size += length;
                return true;
            });
            text(response, std::to_string(size) + " bytes received.");
        };
    };
    server.Post("/upload", storeUpload(uploadCopy));
    server.Post("/curl-upload", storeUpload(uploadCopy + ".curl"));
    server.Get("/acks", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(acks, "text/xml");
    });
    server.Get("/files", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(downloads, "text/xml");
    });
    // The same answer uncompressed: cpp-httplib compresses text types only.
    server.Get("/files-plain", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(downloads, "application/octet-stream");
    });
    server.Get("/large", [&](const httplib::Request& request, httplib::Response& response) {
        ServeLargeDownload(response, std::stoul(request.get_param_value("mb")));
    });
    server.Get("/many", [&](const httplib::Request& request, httplib::Response& response) {
        ServeManyRecords(response, request.get_param_value("kind") == "files",
                         std::stoi(request.get_param_value("count")));
    });
    // cpp-httplib compresses an answer of a text type for a client that asks for gzip.
    server.Get("/prices", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(PriceDownloadList(), "text/xml");
    });
    server.Post("/purge", [&](const httplib::Request&, httplib::Response& r) { text(r, ""); });
    server.Post("/mark", [&](const httplib::Request&, httplib::Response& r) { text(r, ""); });
    server.Get("/probe/login", [&](const httplib::Request&, httplib::Response& response) {
        std::int64_t none = 0;
        watch.firstProbe.compare_exchange_strong(none, NowNanoseconds());
        text(response, "Success");
    });
    server.Get("/idle/nothing",
               [&](const httplib::Request&, httplib::Response& r) { text(r, ""); });
    server.Get("/idle/online", [&](const httplib::Request&, httplib::Response& response) {
        ++watch.onlineAnswers;
        text(response, watch.dealerOffline ? "xFalse" : "xTrue");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    httplib::SSLServer tlsServer(certificate.c_str(), key.c_str());
    int tlsPort = 0;
    if (tlsServer.is_valid()) {
        ServeTls(tlsServer, watch);
        tlsPort = tlsServer.bind_to_any_port("127.0.0.1");
    }
    (void)!write(portPipe, &port, sizeof port);
    (void)!write(portPipe, &tlsPort, sizeof tlsPort);
    close(portPipe);
    std::thread tls([&] {
        if (tlsPort > 0) tlsServer.listen_after_bind();
    });
    server.listen_after_bind();
    _exit(0);
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
            bool quiet = false) {
    std::vector<std::string> all = arguments;
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = variables;
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                                    variables.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

bool Succeeded(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall time of one curl run with `arguments`; the answer goes nowhere.
double CurlSeconds(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"curl", "-s", "-S", "-o", "/dev/null"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto start = Stopwatch::now();
    return Succeeded(Spawn(all, {})) ? SecondsSince(start) : -1;
}

// The peak memory of `curl -o` fetching `url` into `file`, in MB; negative when it failed.
// GNU time forks curl and reports its peak: the child of this process would start with this
// process's peak, which the system counts as the child's until it runs curl.
double CurlPeakMB(const std::string& url, const fs::path& file) {
    const fs::path report = file.string() + ".peak";
    const bool done = Succeeded(Spawn({"/usr/bin/time", "-f", "%M", "-o", report.string(), "curl",
                                       "-s", "-S", "--compressed", "-o", file.string(), url},
                                      {}));
    fs::remove(file);
    std::ifstream peak(report);
    long kilobytes = -1;
    peak >> kilobytes;
    fs::remove(report);
    return done && kilobytes > 0 ? static_cast<double>(kilobytes) / 1024.0 : -1;
}

void EmptyFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

// Packs a folder's files for store_floor, and empties the folder.
std::string PackAndEmpty(const fs::path& folder, const fs::path& pack) {
    std::ofstream out(pack, std::ios::binary);
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        out << entry.path().filename().string() << '\n' << bytes.size() << '\n' << bytes;
    }
    out.close();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    return pack.string();
}

// Wall time of store_floor storing the pack's files in `folder`.
double FloorSeconds(const std::string& pack, const fs::path& folder) {
    const auto start = Stopwatch::now();
    return Succeeded(Spawn({STORE_FLOOR_BINARY, pack, folder.string()}, {})) ? SecondsSince(start)
                                                                             : -1;
}

std::vector<std::string> WriteOrderFiles(const fs::path& folder, int count) {
    std::mt19937 random(42);
    std::string line(98, ' ');
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::string text;
        text.reserve(kOrderFileBytes);
        while (text.size() + 100 <= kOrderFileBytes) {
            for (char& c : line) c = static_cast<char>('A' + random() % 26);
            text += line + "\r\n";
        }
        const fs::path path = folder / ("ORDER" + std::to_string(i) + ".TXT");
        std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path.string());
    }
    return paths;
}

// The built agent in `folder`, set up to log in at /probe/login and poll /idle every second.
void InstallAgent(const fs::path& folder, int port) {
    fs::create_directories(folder);
    fs::copy_file(PARCELON_BINARY, folder / "Parcelon", fs::copy_options::overwrite_existing);
    for (const char* icon : {"W95MBX01.ICO", "W95MBX04.ICO"}) {
        std::ofstream(folder / icon) << "icon";
    }
    std::ofstream(folder / "Parcelon.ini", std::ios::binary)
        << "[APP]\r\nIISIPAddress=127.0.0.1:" << port
        << "\r\nAckPollPeriodSeconds=1\r\nAuthenticateURL=probe/login\r\n"
           "AckDownloadURL=idle/nothing\r\nFileDownloadURL=idle/nothing\r\n"
           "OnlineStatusURL=idle/online\r\n[SETUP]\r\nConnectionType=WWW\r\n";
}

// Starts the agent for an acknowledgement run that polls until the dealer goes offline.
pid_t StartAgent(const fs::path& folder) {
    const std::string data = (folder / "data").string();
    fs::create_directories(data);
    return Spawn({(folder / "Parcelon").string(), "/f", "F8", "/d", "D1", "/p", "pw", "/a",
                  data + "/", "/u", data + "/", "/s", data + "/failure", "/o", "W"},
                 {"TRV_UI=headless", "TRV_SERVICE_PASSWORD=s3cret", "PATH=/usr/bin:/bin"});
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = Stopwatch::now() + limit;
    while (!condition()) {
        if (Stopwatch::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What the parts measure with: the servers, the agent's backends, and a run whose settings
// each part points where it needs them.
struct Bench {
    bool quick = false;
    fs::path work;
    int port = 0;
    int tlsPort = 0;  // 0 when the https server did not start
    std::string certificate;
    std::string uploadCopy;  // where the server keeps the last upload's body
    ServerWatch& watch;
    ProgramPlatform& program;
    AgentRun& run;
    HttpServerExchange& exchange;

    // An address of the plain server, for dealer D1.
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port) + std::string(path) + "?DealerID=D1";
    }
    // Every exchange's address at the plain server's usual paths.
    void pointAtPlainServer() {
        run.settings.UploadURL = url("/upload");
        run.settings.AckDownloadURL = url("/acks");
        run.settings.PurgeAcksURL = url("/purge");
        run.settings.FileDownloadURL = url("/files");
        run.settings.MarkDownloadsURL = url("/mark");
        run.serviceAccount.MaxAnswerMB = trv::wire::kDefaultMaxAnswerMB;
    }
};

// The order upload: time at 100 MB beside curl; memory at 100 MB and at 400 MB.
void MeasureUpload(Bench& bench) {
    bench.pointAtPlainServer();
    const std::vector<std::string> allOrders =
        WriteOrderFiles(bench.work / "orders", kOrderFilesLarge);
    for (int count : {kOrderFilesSmall, kOrderFilesLarge}) {
        const std::vector<std::string> orders(allOrders.begin(), allOrders.begin() + count);
        ResetPeak();
        const long before = PeakKilobytes();
        const auto start = Stopwatch::now();
        const trv::agent::UploadAnswer answer = bench.exchange.UploadOrders(orders);
        const double agentSeconds = SecondsSince(start);
        const double growthMB = (PeakKilobytes() - before) / 1024.0;
        const double documentMB = static_cast<double>(fs::file_size(bench.uploadCopy)) / 1048576.0;
        std::printf("order upload, %d files: %.1f MB document, server: %s\n", count, documentMB,
                    answer.text.c_str());
        if (count == kOrderFilesSmall) {
            const double curlSeconds =
                CurlSeconds({"--data-binary", "@" + bench.uploadCopy, "-H", "Expect:", "-H",
                             "Content-Type: text/plain; charset=UTF-8", bench.url("/curl-upload")});
            Report("upload 100 MB, agent / curl same bytes",
                   Seconds("agent", agentSeconds) + "    " + Seconds("curl", curlSeconds),
                   agentSeconds / curlSeconds, 1.2);
        }
        char figures[96];
        std::snprintf(figures, sizeof figures, "growth %.1f MB    limit 32 MB", growthMB);
        Report("upload " + std::to_string(count / 10) + " MB, peak memory growth / 32 MB", figures,
               growthMB / 32.0, 1.0);
    }
    fs::remove_all(bench.work / "orders");
    fs::create_directories(bench.work / "orders");
    fs::remove(bench.uploadCopy);
    fs::remove(bench.uploadCopy + ".curl");
}

// The acknowledgements and downloads beside curl and the floor storing the same files.
void MeasureReceiving(Bench& bench) {
    bench.pointAtPlainServer();
    struct Receiving {
        const char* what;
        const char* path;
        fs::path folder;
        std::function<std::string()> agent;
        double limit;
    };
    const Receiving receivings[] = {
        {"10,000 acknowledgements", "/acks", bench.work / "acks",
         [&] { return bench.exchange.DownloadAcks().text; }, 1.3},
        {"1,000 downloads of 100 KB, compressed", "/files", bench.work / "downloads",
         [&] { return bench.exchange.DownloadFiles().text; }, 1.3},
        {"1,000 downloads of 100 KB, uncompressed", "/files-plain", bench.work / "downloads",
         [&] { return bench.exchange.DownloadFiles().text; }, 1.0},
    };
    for (const Receiving& receiving : receivings) {
        bench.run.settings.FileDownloadURL = bench.url(receiving.path);
        const auto start = Stopwatch::now();
        const std::string result = receiving.agent();
        const double agentSeconds = SecondsSince(start);
        const std::size_t stored = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(receiving.folder), fs::directory_iterator()));
        std::string said = result.substr(0, result.find('\r'));
        std::printf("%s: %zu files stored, agent says: %s\n", receiving.what, stored, said.c_str());
        const std::string pack = PackAndEmpty(receiving.folder, bench.work / "received.pack");
        // curl asks for the same codings as the agent, so a server that compresses does so
        // for both and both inflate the answer.
        const std::string address =
            "http://127.0.0.1:" + std::to_string(bench.port) + receiving.path;
        const double curlSeconds =
            CurlSeconds({"--compressed", "-H", "Accept-Encoding: gzip, deflate", address});
        const double floorSeconds = FloorSeconds(pack, bench.work / "floor");
        EmptyFolder(bench.work / "floor");
        fs::remove(pack);
        char figures[128];
        std::snprintf(figures, sizeof figures, "agent %.3f s    curl %.3f s + floor %.3f s",
                      agentSeconds, curlSeconds, floorSeconds);
        Report(std::string(receiving.what) + ", agent / (curl + floor)", figures,
               agentSeconds / (curlSeconds + floorSeconds), receiving.limit);
    }
}

// Large downloads: the agent's peak memory growth beside curl -o of the same answer.
void MeasureLargeDownloads(Bench& bench) {
    bench.pointAtPlainServer();
    // A file of 200 MB is an answer of 270 MB in base64, past the default limit.
    bench.run.serviceAccount.MaxAnswerMB = 512;
    for (std::size_t megabytes : kLargeDownloadMegabytes) {
        const std::string url = bench.url("/large") + "&mb=" + std::to_string(megabytes);
        bench.run.settings.FileDownloadURL = url;
        ResetPeak();
        const long before = PeakKilobytes();
        const std::string result = bench.exchange.DownloadFiles().text;
        const double growthMB = (PeakKilobytes() - before) / 1024.0;
        const fs::path file = bench.work / "downloads" / "LARGE.BIN";
        const bool stored = fs::exists(file) && fs::file_size(file) == megabytes << 20;
        std::printf("one download of %zu MB: %s, agent says: %s\n", megabytes,
                    stored ? "stored" : "NOT stored", result.substr(0, result.find('\r')).c_str());
        if (!stored) ++overLimit;
        fs::remove(file);
        const double curlMB = CurlPeakMB(url, bench.work / "curl.out");
        char figures[96];
        std::snprintf(figures, sizeof figures, "growth %.1f MB    curl -o peak %.1f MB", growthMB,
                      curlMB);
        Report("download " + std::to_string(megabytes) + " MB, peak memory growth / 16 MB", figures,
               growthMB / kMemoryGoalMB, 1.0);
    }
}

// Lists of many small records, of either kind: the agent's peak memory growth.
void MeasureManyRecords(Bench& bench) {
    bench.pointAtPlainServer();
    for (const bool downloads : {false, true}) {
        const fs::path folder = bench.work / (downloads ? "downloads" : "acks");
        for (const int count : kRecordCounts) {
            const std::string url = bench.url("/many") + "&kind=" + (downloads ? "files" : "acks") +
                                    "&count=" + std::to_string(count);
            bench.run.settings.FileDownloadURL = url;
            bench.run.settings.AckDownloadURL = url;
            ResetPeak();
            const long before = PeakKilobytes();
            const std::string result = downloads ? bench.exchange.DownloadFiles().text
                                                 : bench.exchange.DownloadAcks().text;
            const double growthMB = (PeakKilobytes() - before) / 1024.0;
            const std::size_t stored = static_cast<std::size_t>(
                std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
            if (stored != static_cast<std::size_t>(count)) ++overLimit;
            EmptyFolder(folder);
            char figures[96];
            std::snprintf(figures, sizeof figures, "growth %.1f MB    %zu files stored", growthMB,
                          stored);
            Report(std::to_string(count) + (downloads ? " downloads" : " acknowledgements") +
                       ", peak memory growth / 16 MB",
                   figures, growthMB / kMemoryGoalMB, 1.0);
        }
    }
}

// Start-up: the built agent's and curl's start to their first request at the server.
void MeasureStart(Bench& bench) {
    InstallAgent(bench.work / "agent", bench.port);
    bench.watch.dealerOffline = true;  // each agent run ends after its first tick
    std::vector<double> agentStarts, curlStarts;
    for (int i = 0; i < kStartRuns; ++i) {
        for (bool agent : {true, false}) {
            bench.watch.firstProbe = 0;
            const std::int64_t started = NowNanoseconds();
            const std::string probe =
                "http://127.0.0.1:" + std::to_string(bench.port) + "/probe/login";
            const pid_t pid = agent ? StartAgent(bench.work / "agent")
                                    : Spawn({"curl", "-s", "-o", "/dev/null", probe}, {});
            const bool finished = Succeeded(pid);
            const std::int64_t first = bench.watch.firstProbe;
            if (!finished || first == 0) {
                std::printf("start-up run failed (%s)\n", agent ? "agent" : "curl");
                continue;
            }
            (agent ? agentStarts : curlStarts).push_back((first - started) / 1e9);
        }
    }
    if (agentStarts.empty() || curlStarts.empty()) {
        ++overLimit;
        return;
    }
    const double agent = Median(agentStarts), curl = Median(curlStarts);
    Report("start to first request, agent / curl (median of 5)",
           Seconds("agent", agent) + "    " + Seconds("curl", curl), agent / curl, 2.0);
}

// Idle: the built agent polling every second with nothing to fetch, as a share of one core.
void MeasureIdlePolling(Bench& bench) {
    InstallAgent(bench.work / "agent", bench.port);
    ServerWatch& watch = bench.watch;
    watch.dealerOffline = false;
    watch.onlineAnswers = 0;
    const pid_t agent = StartAgent(bench.work / "agent");
    if (WaitFor([&] { return watch.onlineAnswers > 0; }, std::chrono::seconds(20))) {
        const double cpuBefore = CpuSecondsOf(agent);
        const auto start = Stopwatch::now();
        const int answersBefore = watch.onlineAnswers;
        std::this_thread::sleep_for(std::chrono::seconds(bench.quick ? 5 : 30));
        const double cpu = CpuSecondsOf(agent) - cpuBefore;
        const double wall = SecondsSince(start);
        char figures[128];
        std::snprintf(figures, sizeof figures, "cpu %.3f s of %.1f s, %d polls", cpu, wall,
                      watch.onlineAnswers - answersBefore);
        Report("idle polling at 1 s, share of one core", figures, cpu / wall, 0.01);
    } else {
        std::printf("idle: the agent never polled\n");
        ++overLimit;
    }
    watch.dealerOffline = true;
    if (!WaitFor([&] { return waitpid(agent, nullptr, WNOHANG) == agent; },
                 std::chrono::seconds(10))) {
        kill(agent, SIGKILL);
        waitpid(agent, nullptr, 0);
    }
}

// The pauses both programs wait in: a timed pause and the wait for another process.
void MeasurePauses(Bench& bench) {
    const double pauseSeconds = bench.quick ? 2.0 : 5.0;
    double cpuBefore = CpuSecondsOfSelf();
    auto start = Stopwatch::now();
    bench.run.windowEvents.Pause(static_cast<float>(pauseSeconds));
    double cpu = CpuSecondsOfSelf() - cpuBefore;
    double wall = SecondsSince(start);
    char figures[128];
    std::snprintf(figures, sizeof figures, "cpu %.3f s of %.1f s", cpu, wall);
    Report("pause, share of one core", figures, cpu / wall, 0.01);

    const std::int32_t sleeper = bench.program.platform().processes.start(
        {"sleep", std::to_string(static_cast<int>(pauseSeconds))}, trv::WindowStyle::Minimized,
        true);
    cpuBefore = CpuSecondsOfSelf();
    start = Stopwatch::now();
    bench.run.windowEvents.WaitForProcess(sleeper);
    cpu = CpuSecondsOfSelf() - cpuBefore;
    wall = SecondsSince(start);
    std::snprintf(figures, sizeof figures, "cpu %.3f s of %.1f s", cpu, wall);
    Report("wait for a process, share of one core", figures, cpu / wall, 0.01);
}

// Ten polling ticks over https, each procedure with its own client as in a run: the agent's
// time and handshakes beside curl making the same requests over one kept connection (one
// command line, the requests one after the other).
void MeasureHttpsTicks(Bench& bench) {
    if (bench.tlsPort == 0) {
        std::printf("network: the https server did not start (openssl?)\n");
        ++overLimit;
        return;
    }
    AgentRun& run = bench.run;
    ServerWatch& watch = bench.watch;
    const std::string tls = "https://127.0.0.1:" + std::to_string(bench.tlsPort);
    run.serviceAccount.CAFile = bench.certificate;
    run.settings.AckDownloadURL = tls + "/tick/acks?DealerID=D1";
    run.settings.PurgeAcksURL = tls + "/tick/purge?DealerID=D1";
    run.settings.FileDownloadURL = tls + "/tick/files?DealerID=D1";
    run.settings.MarkDownloadsURL = tls + "/tick/mark?DealerID=D1";
    run.settings.OnlineStatusURL = tls + "/tick/online?DealerID=D1";
    const std::unique_ptr<trv::HttpClientFactory> tlsClients = trv::MakeHttpClientFactory();
    HttpServerExchange tlsExchange(run, {*tlsClients, bench.program.xmlDocuments(),
                                         bench.program.fileDecoders(), bench.program.digests()});
    watch.tlsHandshakes = 0;
    watch.tlsRequests = 0;
    const auto start = Stopwatch::now();
    bool online = true;
    for (int tick = 0; tick < kTlsTicks; ++tick) {
        tlsExchange.DownloadAcks();
        tlsExchange.DownloadFiles();
        online = tlsExchange.GetOnlineStatus() && online;
    }
    const double agentSeconds = SecondsSince(start);
    const int agentHandshakes = watch.tlsHandshakes, agentRequests = watch.tlsRequests;

    // The same requests, in the same order, as curl sends them on one command line.
    std::vector<std::string> curl{"--cacert", bench.certificate};
    const int perTick = agentRequests / kTlsTicks;
    for (int tick = 0; tick < kTlsTicks; ++tick) {
        for (const char* path :
             {"/tick/acks", "/tick/purge", "/tick/files", "/tick/mark", "/tick/online"}) {
            const bool post =
                std::string_view(path) == "/tick/purge" || std::string_view(path) == "/tick/mark";
            if (perTick < 5 && post) continue;  // an agent that sends no empty confirmation
            if (curl.size() > 2) curl.push_back("--next");
            curl.insert(curl.end(), {"--cacert", bench.certificate, "-s", "-o", "/dev/null"});
            if (post) curl.insert(curl.end(), {"--data-binary", ""});
            curl.push_back(tls + path + "?DealerID=D1");
        }
    }
    watch.tlsHandshakes = 0;
    watch.tlsRequests = 0;
    const double curlSeconds = CurlSeconds(curl);
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  "agent %.3f s, %d handshakes    curl %.3f s, %d handshakes    (%d requests)",
                  agentSeconds, agentHandshakes, curlSeconds, watch.tlsHandshakes.load(),
                  agentRequests);
    if (!online || watch.tlsRequests != agentRequests) ++overLimit;
    Report("10 polling ticks over https, agent / curl", figures, agentSeconds / curlSeconds, 1.2);
}

// A price list from a server that compresses, through a relay that counts the bytes.
void MeasurePriceListOnTheWire(Bench& bench) {
    bench.pointAtPlainServer();
    CountingRelay relay(bench.port);
    const std::string relayed = "http://127.0.0.1:" + std::to_string(relay.port());
    bench.run.settings.FileDownloadURL = relayed + "/prices?DealerID=D1";
    bench.run.settings.MarkDownloadsURL = relayed + "/mark?DealerID=D1";
    const std::string result = bench.exchange.DownloadFiles().text;
    const fs::path stored = bench.work / "downloads" / "PRICES.TXT";
    const bool arrived = fs::exists(stored) && fs::file_size(stored) == kPriceListBytes;
    if (!arrived) ++overLimit;
    fs::remove(stored);
    const double answerMB = static_cast<double>(PriceDownloadList().size()) / 1048576.0;
    const double wireMB = static_cast<double>(relay.bytesFromServer()) / 1048576.0;
    std::printf("download list of a 10 MB price list: %s, agent says: %s\n",
                arrived ? "stored" : "NOT stored", result.substr(0, result.find('\r')).c_str());
    char figures[96];
    std::snprintf(figures, sizeof figures, "on the wire %.2f MB    answer %.2f MB", wireMB,
                  answerMB);
    Report("price list 10 MB, bytes on the wire / answer", figures, wireMB / answerMB, 0.5);
}

// The benchmark's figures in the order they run; naming a part on the command line runs only
// its rows.
struct Part {
    std::string_view name;
    void (*measure)(Bench&);
};
constexpr Part kParts[] = {
    {"upload", MeasureUpload},
    {"receive", MeasureReceiving},
    {"memory", MeasureLargeDownloads},
    {"memory", MeasureManyRecords},
    {"start", MeasureStart},
    {"idle", MeasureIdlePolling},
    {"idle", MeasurePauses},
    {"network", MeasureHttpsTicks},
    {"network", MeasurePriceListOnTheWire},
};

bool IsPartName(std::string_view name) {
    return std::any_of(std::begin(kParts), std::end(kParts),
                       [&](const Part& part) { return part.name == name; });
}

// The names a part may be selected by, each once, for the usage line.
std::string PartNames() {
    std::string names;
    for (const Part* part = std::begin(kParts); part != std::end(kParts); ++part) {
        const bool named = std::any_of(std::begin(kParts), part, [&](const Part& earlier) {
            return earlier.name == part->name;
        });
        if (!named) names += (names.empty() ? "" : "|") + std::string(part->name);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace trv;
    using namespace trv::agent;
    bool quick = false;
    std::set<std::string, std::less<>> selected;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick") {
            quick = true;
        } else if (IsPartName(argument)) {
            selected.insert(argument);
        } else {
            std::fprintf(stderr, "usage: exchange_benchmark [--quick] [%s]...\n",
                         PartNames().c_str());
            return 2;
        }
    }

    const fs::path work = fs::temp_directory_path() / ("trv-bench-" + std::to_string(getpid()));
    for (const char* folder : {"orders", "acks", "downloads", "floor", "agent"}) {
        fs::create_directories(work / folder);
    }
    const std::string uploadCopy = (work / "upload.xml").string();

    void* shared = mmap(nullptr, sizeof(ServerWatch), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    auto& watch = *new (shared) ServerWatch;

    // The https server's certificate, for 127.0.0.1, signed by itself.
    const std::string certificate = (work / "cert.pem").string();
    const std::string key = (work / "key.pem").string();
    Succeeded(Spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                     key, "-out", certificate},
                    {}, true));

    int portPipe[2];
    if (pipe(portPipe) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(portPipe[0]);
        ServeUntilKilled(portPipe[1], uploadCopy, certificate, key, watch);
    }
    close(portPipe[1]);
    int port = 0, tlsPort = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return 1;
    if (read(portPipe[0], &tlsPort, sizeof tlsPort) != sizeof tlsPort) return 1;

    // The agent's backends, built where the agent builds its own, with the headless windows:
    // what is measured is the exchanges and the waits, not a window toolkit.
    setenv("TRV_UI", "headless", 1);
    // The transcript goes where the agent's goes, out of the process: gathered in memory, its
    // lines (one per file a list stores) would count as the agent's memory.
    NullBuffer discarded;
    std::ostream ignored(&discarded);
    ProgramPlatform program(argv[0], "Parcelon", ignored);
    AgentRun run(program.platform(), {work.string(), "Parcelon", ""});
    run.request.AckFolder = (work / "acks").string() + "/";
    run.request.DownloadFolder = (work / "downloads").string() + "/";
    HttpServerExchange exchange(run, {program.httpClients(), program.xmlDocuments(),
                                      program.fileDecoders(), program.digests()});
    Bench bench{quick, work, port, tlsPort, certificate, uploadCopy, watch, program, run, exchange};

    std::printf("Exchange benchmark on 127.0.0.1, %u cores%s\n",
                std::thread::hardware_concurrency(), quick ? ", quick" : "");
    for (const Part& part : kParts) {
        if (selected.empty() || selected.count(part.name) > 0) part.measure(bench);
    }

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(work);
    std::printf("%s\n", overLimit == 0 ? "every ratio within its limit"
                                       : (std::to_string(overLimit) + " over the limit").c_str());
    return 0;
}
