#include "RealProxy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SpawnLogged.h"

namespace trv::test {
namespace {

namespace fs = std::filesystem;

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

// Hands the folder to the user the proxy drops to when started as root.
void GiveTo(const std::string& folder, const char* user) {
    if (geteuid() != 0) return;
    const passwd* account = getpwnam(user);
    if (!account) throw std::runtime_error(std::string("no user ") + user + " for the proxy");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        (void)!chown(entry.path().c_str(), account->pw_uid, account->pw_gid);
    }
    (void)!chown(folder.c_str(), account->pw_uid, account->pw_gid);
}

std::string TinyproxyConfiguration(const std::string& folder, int port, ProxyLogin login,
                                   const std::string& user, const std::string& password) {
    std::ostringstream text;
    text << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
         << "LogFile \"" << folder << "/proxy.log\"\nLogLevel Info\n"
         << "PidFile \"" << folder << "/proxy.pid\"\n";
    if (geteuid() == 0) text << "User nobody\nGroup nogroup\n";
    if (login == ProxyLogin::Basic) text << "BasicAuth " << user << " " << password << "\n";
    return text.str();
}

std::string SquidConfiguration(const std::string& folder, int port, ProxyLogin login) {
    std::ostringstream text;
    text << "http_port 127.0.0.1:" << port << "\npid_filename " << folder << "/proxy.pid\n"
         << "access_log stdio:" << folder << "/proxy.log\ncache_log " << folder << "/cache.log\n"
         << "cache_store_log none\ncache deny all\ncache_mem 8 MB\ncoredump_dir " << folder
         << "\nnetdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n";
    if (login == ProxyLogin::Digest) {
        text << "auth_param digest program /usr/lib/squid/digest_file_auth " << folder
             << "/passwords\nauth_param digest children 1 startup=1 idle=1\n"
             << "auth_param digest realm Company proxy\n";
    } else {
        text << "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
             << "auth_param ntlm children 1 startup=1 idle=1\n";
    }
    text << "acl local_clients src 127.0.0.1\nacl logged_in proxy_auth REQUIRED\n"
         << "http_access allow local_clients logged_in\nhttp_access deny all\n";
    return text.str();
}

}  // namespace

RealProxy::RealProxy(ProxyLogin login, const std::string& user, const std::string& password) {
    std::string pattern = (fs::temp_directory_path() / "trv-proxy.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no folder for the proxy");
    folder_ = pattern;
    // The port was free a moment ago; another test may take it first, and the proxy then
    // gives up on it.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(login, user, password, why)) return;
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw std::runtime_error(why);
}

bool RealProxy::start(ProxyLogin login, const std::string& user, const std::string& password,
                      std::string& why) {
    port_ = UnusedLoopbackPort();
    const bool squid = login == ProxyLogin::Digest || login == ProxyLogin::Ntlm;
    const std::string configuration = folder_ + "/proxy.conf";
    // What the proxy writes once it listens on the port, and where.
    const std::string startLog = folder_ + (squid ? "/cache.log" : "/proxy.log");
    const std::string listening = squid ? "Accepting HTTP Socket connections" : "listening on fd";
    fs::remove(startLog);
    std::vector<std::string> command;
    if (squid) {
        std::ofstream(folder_ + "/passwords") << user << ":" << password << "\n";
        std::ofstream(configuration) << SquidConfiguration(folder_, port_, login);
        GiveTo(folder_, "proxy");
        // A service name of its own keeps its shared memory apart from any other squid's.
        command = {"squid", "-N", "-n", "trv" + std::to_string(port_), "-f", configuration};
    } else {
        std::ofstream(configuration)
            << TinyproxyConfiguration(folder_, port_, login, user, password);
        GiveTo(folder_, "nobody");
        command = {"tinyproxy", "-d", "-c", configuration};
    }

    const std::string output = folder_ + "/output.log";
    if (!SpawnLogged(command, output, pid_)) {
        why = command[0] + " cannot be started";
        return false;
    }
    // Up once it says it listens on the port (a connection alone might reach another
    // program that took the port); it may also give up on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream said(startLog);
        if (std::string(std::istreambuf_iterator<char>(said), {}).find(listening) !=
                std::string::npos &&
            Accepts(port_)) {
            return true;
        }
        const bool ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
            std::ifstream out(output);
            why = command[0] +
                  " did not start: " + std::string(std::istreambuf_iterator<char>(out), {});
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

RealProxy::~RealProxy() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string RealProxy::address(const std::string& user, const std::string& password) const {
    const std::string credentials = user.empty() ? "" : user + ":" + password + "@";
    return "http://" + credentials + "127.0.0.1:" + std::to_string(port_);
}

}  // namespace trv::test
