/*
 * Starts a server process for each measurement, sends it one upload of about 64 MB over loopback
 * HTTP and prints how far the process's resident memory rose, as Linux's /proc reports it.
 * PrintUploadMemory supplies a maker of new databases for each backend, MeasureBoth puts the same
 * series of document shapes through it, and Measure does one run. Within a run the order matters:
 * log in, warm up, build the document, reset the peak, read the starting figure, send, and only
 * then read the peak.
 */
#include "UploadMemory.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "ServerProcess.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server::bench {

namespace {

// Decimal megabytes, matching the divisions by 1'000'000 in the printed line.
constexpr std::size_t kUploadBytes = 64 * 1000 * 1000;
// Goes into the login's query string unescaped, so it may hold only characters that are valid
// there.
constexpr const char* kDealerPassword = "bench-dealer";

// One figure of /proc/PID/status ("VmRSS", "VmHWM"), in bytes.
std::size_t StatusBytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a field from matching a longer name that starts the same. stoul skips
        // the padding and stops at the unit, so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152.
        if (line.rfind(field + ":", 0) == 0)
            return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    // Also reached when the file cannot be opened, since the first getline then fails.
    return 0;
}

// Sets the process's peak resident memory back to what it holds now, so that the peak after
// an upload is the upload's alone (and not the login's password hash, say).
bool ResetPeak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    // The write is buffered until here; closing first lets a refusal by the kernel show in the
    // stream's state.
    clear.close();
    return static_cast<bool>(clear);
}

// An order document of about kUploadBytes: first one file of largeBytes (if any), then files of
// fileBytes each.
std::string Document(std::size_t fileBytes, std::size_t largeBytes = 0) {
    std::string document = "<orderfiles>";
    document.reserve(kUploadBytes + 4096);
    auto add = [&](std::size_t i, std::size_t bytes) {
        document += "<file><name>F" + std::to_string(i) + ".TXT</name><contents>" +
                    std::string(bytes, 'x') + "</contents></file>";
    };
    if (largeBytes > 0) add(0, largeBytes);
    // The markup around each file is not counted in the test, so the document may pass
    // kUploadBytes by that little. With fileBytes at 64000 the loop adds 999 files. Numbering
    // starts at 1 because F0 is the large file's name.
    for (std::size_t i = 1; document.size() + fileBytes < kUploadBytes; ++i) add(i, fileBytes);
    return document + "</orderfiles>";
}

httplib::Client Agent(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
    client.set_read_timeout(std::chrono::seconds(600));
    client.set_write_timeout(std::chrono::seconds(600));
    return client;
}

// The document as declared (Content-Length, as the agent and nginx send it) or in chunks.
enum class Framing { Declared, Chunked };

httplib::Result Send(httplib::Client& agent, const std::string& document, Framing framing) {
    if (framing == Framing::Declared) {
        return agent.Post("/trv/Upload?DealerID=D100", document, "text/plain");
    }
    // This overload is given no length, so httplib sends the body chunked and calls the provider
    // repeatedly, with offset being the bytes sent so far. Capturing the document by reference
    // works because Post returns only when the request is over.
    return agent.Post(
        "/trv/Upload?DealerID=D100",
        [&](std::size_t offset, httplib::DataSink& sink) {
            // done() is what ends a chunked body; without it the provider would be asked for more.
            if (offset == document.size()) {
                sink.done();
                return true;
            }
            return sink.write(document.data() + offset,
                              std::min<std::size_t>(document.size() - offset, 256 * 1024));
        },
        "text/plain");
}

void Measure(const std::string& target, const std::string& what, std::size_t fileBytes,
             Framing framing = Framing::Declared, std::size_t largeBytes = 0) {
    // A new process for each run, so memory kept from an earlier upload cannot hide this one's
    // growth.
    test::ServerProcess server(TRV_SERVER_BINARY, {"--db", target});
    httplib::Client agent = Agent(server.port());
    // A login opens the session uploads need, and a small upload warms the server up.
    agent.Get("/trv/Authenticate?DealerID=D100&Password=" + std::string(kDealerPassword));
    agent.Post("/trv/Upload?DealerID=D100",
               "<orderfiles><file><name>W.TXT</name><contents>w</contents></file></orderfiles>",
               "text/plain");
    // Built in this process and before the clock starts, so it adds neither to the server's memory
    // nor to the time.
    const std::string document = Document(fileBytes, largeBytes);
    const bool reset = ResetPeak(server.pid());
    // Without a reset, VmHWM still holds the peak of the login and warm-up, so growth is counted
    // from that peak. If 20 MB are resident, the old peak was 50 and the new one is 90, the result
    // is 40, not 70.
    const std::size_t idle = StatusBytes(server.pid(), reset ? "VmRSS" : "VmHWM");
    const auto start = std::chrono::steady_clock::now();
    const auto result = Send(agent, document, framing);
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = StatusBytes(server.pid(), "VmHWM");
    const std::size_t after = StatusBytes(server.pid(), "VmRSS");
    const double growth = static_cast<double>(peak - idle);
    // A request that got no response still prints its figures, with "no answer" in place of the
    // body. Growth of 76.8 MB on a 64 MB document shows as 1.20 x. The closing manipulators
    // restore the number format, as std::cout is shared.
    std::cout << "    " << what << ": " << (result ? result->body : std::string("no answer"))
              << " in " << std::fixed << std::setprecision(0) << milliseconds << " ms; "
              << (reset ? "idle" : "peak before") << " " << idle / 1'000'000 << " MB, peak "
              << peak / 1'000'000 << " MB, growth " << std::fixed << std::setprecision(1)
              << growth / 1e6 << " MB = " << std::setprecision(2)
              << growth / static_cast<double>(document.size()) << " x the upload of "
              << document.size() / 1'000'000 << " MB; held after it: " << after / 1'000'000
              << " MB\n"
              << std::defaultfloat << std::setprecision(6);
}

void MeasureBoth(const std::function<std::string(const std::string&)>& freshDatabase) {
    // The 200 bytes leave room for the markup: a second file would not fit here, while the halved
    // size below gives exactly two.
    Measure(freshDatabase("one-file"), "one file", kUploadBytes - 200);
    // More than one staged batch: on SQLite each row is written again to make it an order.
    Measure(freshDatabase("two-files"), "two files of 32 MB", kUploadBytes / 2 - 200);
    Measure(freshDatabase("files"), "files of 64 KB", 64 * 1000);
    // The same document as the run before, so a difference between the two comes from the framing.
    Measure(freshDatabase("chunked"), "files of 64 KB, sent in chunks", 64 * 1000,
            Framing::Chunked);
    Measure(freshDatabase("small"), "files of 6.4 KB", 6400);
    // Staged on both backends; SQLite writes the large row again whole to make it an order.
    Measure(freshDatabase("mixed"), "one file of 32 MB and files of 6.4 KB", 6400,
            Framing::Declared, kUploadBytes / 2);
}

}  // namespace

void PrintUploadMemory(const std::filesystem::path& folder) {
    std::cout << "Server memory for one 64 MB upload (peak resident memory over the idle "
                 "server's; goal: growth at most 1.2 x the upload):\n";
    std::cout << "  SQLite:\n";
    MeasureBoth([&](const std::string& name) {
        const std::string db = (folder / ("upload-" + name + ".db")).string();
        // Local to the lambda, so it is destroyed before Measure starts the server on the returned
        // path.
        SqliteDb created(db, Database::OpenMode::Create);
        TrvStore::createSchema(created);
        // The dealer and password must be the ones Measure logs in with.
        TrvStore(created, 600)
            .addDealer("D100", kDealerPassword, AccountState::Active, CreditState::Ok);
        return db;
    });
    std::string why;
    test::PostgresCluster* cluster = test::PostgresCluster::shared(why);
    // No cluster is not an error: the SQLite figures are already printed, and the reason is shown
    // instead.
    if (cluster == nullptr) {
        std::cout << "  PostgreSQL: not measured, " << why << "\n";
        return;
    }
    std::cout << "  PostgreSQL:\n";
    // The run's name is unused here; each call asks the cluster for a database and passes its URI
    // to the server's --db option.
    MeasureBoth([&](const std::string&) {
        const std::string uri = cluster->createDatabase();
        PostgresDb created(uri);
        TrvStore::createSchema(created);
        TrvStore(created, 600)
            .addDealer("D100", kDealerPassword, AccountState::Active, CreditState::Ok);
        return uri;
    });
}

}  // namespace trv::server::bench
