#include "UploadMemory.h"

#include <httplib.h>

#include <fstream>
#include <iostream>
#include <string>

#include "ServerProcess.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server::bench {

namespace {

constexpr std::size_t kUploadBytes = 64 * 1000 * 1000;
constexpr const char* kDealerPassword = "bench-dealer";

// The process's peak resident memory so far, in bytes.
std::size_t PeakResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// An order document of about kUploadBytes in files of fileBytes each.
std::string Document(std::size_t fileBytes) {
    std::string document = "<orderfiles>";
    document.reserve(kUploadBytes + 4096);
    const std::string contents(fileBytes, 'x');
    for (std::size_t i = 0; document.size() + fileBytes < kUploadBytes; ++i) {
        document += "<file><name>F" + std::to_string(i) + ".TXT</name><contents>" + contents +
                    "</contents></file>";
    }
    return document + "</orderfiles>";
}

httplib::Client Agent(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
    client.set_read_timeout(std::chrono::seconds(600));
    client.set_write_timeout(std::chrono::seconds(600));
    return client;
}

void Measure(const std::filesystem::path& folder, const std::string& what, std::size_t fileBytes) {
    const std::string db = (folder / ("upload-" + std::to_string(fileBytes) + ".db")).string();
    {
        SqliteDb created(db, Database::OpenMode::Create);
        TrvStore::createSchema(created);
        TrvStore(created, 600)
            .addDealer("D100", kDealerPassword, AccountState::Active, CreditState::Ok);
    }
    test::ServerProcess server(TRV_SERVER_BINARY, {"--db", db});
    httplib::Client agent = Agent(server.port());
    // A login opens the session uploads need, and a small upload warms the server up.
    agent.Get("/trv/Authenticate?DealerID=D100&Password=" + std::string(kDealerPassword));
    agent.Post("/trv/Upload?DealerID=D100",
               "<orderfiles><file><name>W.TXT</name><contents>w</contents></file></orderfiles>",
               "text/plain");
    const std::string document = Document(fileBytes);
    const std::size_t before = PeakResidentBytes(server.pid());
    const auto result = agent.Post("/trv/Upload?DealerID=D100", document, "text/plain");
    const std::size_t after = PeakResidentBytes(server.pid());
    const double growth = static_cast<double>(after - before);
    std::cout << "  " << what << ": " << (result ? result->body : std::string("no answer"))
              << " peak memory " << before / 1'000'000 << " MB -> " << after / 1'000'000
              << " MB, growth " << growth / 1e6
              << " MB = " << growth / static_cast<double>(document.size()) << " x the upload of "
              << document.size() / 1'000'000 << " MB\n";
}

}  // namespace

void PrintUploadMemory(const std::filesystem::path& folder) {
    std::cout << "Server memory for one 64 MB upload (goal: growth at most 1.2 x the upload):\n";
    Measure(folder, "one file", kUploadBytes - 200);
    Measure(folder, "files of 64 KB", 64 * 1000);
}

}  // namespace trv::server::bench
