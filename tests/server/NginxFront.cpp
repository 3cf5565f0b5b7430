/*
 * Runs a real nginx as a child process for the tests. The constructor makes a temporary folder and
 * calls start until nginx accepts connections; start picks a port, writes the configuration into
 * the folder, spawns the process and polls it. The folder, port and process id are the shared
 * state: start replaces the last two on each attempt, and the destructor ends the process before
 * it removes the folder. The requests' upstreams are read back from the access log in that folder.
 */
#include "NginxFront.h"

#include "SpawnLogged.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace trv::server::test {
namespace {

namespace fs = std::filesystem;

// Binds with port 0, so the kernel picks a free port, and getsockname reads it back. The socket is
// closed again because nginx must bind the port itself.
int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0) close(probe);
    if (!bound) throw std::runtime_error("no free loopback port for nginx");
    // The port is held in network byte order: 8080 would read as 36895 on a little-endian machine
    // without ntohs.
    return ntohs(address.sin_port);
}

// A connection to loopback is refused at once when nobody listens, so this suits polling. If
// socket() fails, connect fails on -1 too and the answer is false.
bool Accepts(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// A missing or unreadable file gives an empty string. ShippedConfiguration treats that as an
// error, while start and upstreamsUsed simply have nothing to show.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The shipped configuration with this test's ports and certificate in its place.
std::string ShippedConfiguration(const std::vector<int>& upstreamPorts, int port,
                                 const std::string& certificate, const std::string& key) {
    std::string text = ReadAll(TRV_NGINX_CONFIG);
    if (text.empty()) throw std::runtime_error(std::string("cannot read ") + TRV_NGINX_CONFIG);
    std::string servers;
    for (int upstream : upstreamPorts) {
        servers += "    server 127.0.0.1:" + std::to_string(upstream) + ";\n";
    }
    // The shipped lines that name places; each must be found, or the test no longer tests
    // the shipped file.
    const std::pair<std::regex, std::string> places[] = {
        {std::regex(R"((    server 127\.0\.0\.1:[0-9]+;\n)+)"), servers},
        {std::regex(R"(    listen 443 ssl;\n)"),
         "    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n"},
        {std::regex(R"(    listen \[::\]:443 ssl;\n)"), ""},
        {std::regex(R"(ssl_certificate [^;]+;)"), "ssl_certificate " + certificate + ";"},
        {std::regex(R"(ssl_certificate_key [^;]+;)"), "ssl_certificate_key " + key + ";"},
    };
    // The first pattern takes a whole run of server lines as one match, so the new list goes in
    // once. The IPv6 listener is dropped, leaving loopback alone.
    for (const auto& [place, replacement] : places) {
        // regex_replace returns the text unchanged when nothing matches, so a missing line has to
        // be noticed here.
        if (!std::regex_search(text, place)) {
            throw std::runtime_error("the shipped nginx configuration has changed its form");
        }
        text = std::regex_replace(text, place, replacement);
    }
    return text;
}

}  // namespace

NginxFront::NginxFront(const std::vector<int>& upstreamPorts, const std::string& certificate,
                       const std::string& key) {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "trv-nginx.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no folder for nginx");
    folder_ = pattern;
    // The port was free a moment ago; another test may take it first.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(upstreamPorts, certificate, key, why)) return;
    }
    std::error_code ignored;
    // No destructor runs for an object whose constructor throws, so the folder is removed here.
    fs::remove_all(folder_, ignored);
    throw std::runtime_error(why);
}

bool NginxFront::start(const std::vector<int>& upstreamPorts, const std::string& certificate,
                       const std::string& key, std::string& why) {
    port_ = FreeLoopbackPort();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // nginx reads it.
    std::ofstream(folder_ + "/trv-server.conf")
        << ShippedConfiguration(upstreamPorts, port_, certificate, key);
    std::ofstream main(folder_ + "/nginx.conf");
    // With "daemon off" the spawned process stays the master. Otherwise it would fork and exit,
    // and the wait below would take that for a failed start.
    main << "daemon off;\nmaster_process on;\nworker_processes 1;\npid " << folder_
         << "/nginx.pid;\nerror_log " << folder_ << "/error.log info;\n";
    if (geteuid() == 0) main << "user nobody nogroup;\n";
    // Room for a bench's fleet of dealers, each on a kept connection.
    main << "worker_rlimit_nofile 65536;\nevents { worker_connections 30000; }\nhttp {\n"
         << "    log_format upstream '$upstream_addr';\n"
         << "    access_log " << folder_ << "/access.log upstream;\n";
    // nginx creates these folders at startup even for modules that go unused, and its built-in
    // paths may not be writable for an ordinary user.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        main << "    " << kind << "_temp_path " << folder_ << "/" << kind << ";\n";
    }
    main << "    include " << folder_ << "/trv-server.conf;\n}\n";
    // Flushes the file before nginx is spawned; the stream would otherwise live until the function
    // returns.
    main.close();
    // mkdtemp opens the folder to its owner alone, so workers running as nobody could not reach
    // their temporary files in it.
    if (geteuid() == 0) {
        if (const passwd* nobody = getpwnam("nobody")) {
            (void)!chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid);
        }
    }

    const std::string binary = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    const std::string output = folder_ + "/output.log";
    if (!trv::test::SpawnLogged({binary, "-p", folder_, "-c", folder_ + "/nginx.conf"}, output,
                                pid_)) {
        why = "nginx cannot be started (install Debian's nginx)";
        return false;
    }
    // nginx binds its port before it starts its worker; a start that fails ends the master.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The child is checked before the port: if another process took the port, that process would
    // accept the connection while nginx has already given up.
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        if (Accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // nginx appends to its error log, so after several attempts this can include the earlier ones.
    why = "nginx did not come up: " + ReadAll(folder_ + "/error.log") + ReadAll(output);
    return false;
}

NginxFront::~NginxFront() {
    // Without this guard, kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);  // fast shutdown: the test is over
        // Waiting keeps nginx from writing into the folder while it is being removed.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// One entry per log line. When nginx passes a request on to a second process, both addresses stand
// in that one entry, separated by a comma.
std::vector<std::string> NginxFront::upstreamsUsed() const {
    std::istringstream log(ReadAll(folder_ + "/access.log"));
    std::vector<std::string> upstreams;
    for (std::string line; std::getline(log, line);) upstreams.push_back(line);
    return upstreams;
}

}  // namespace trv::server::test
