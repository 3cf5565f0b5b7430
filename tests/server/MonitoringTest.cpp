/*
 * Checks the metrics and the health answer at two levels. The first test runs the serve command on
 * a prepared database, sends it a fixed series of requests from a callback, and compares the
 * scraped text with the counts that series must give. The callback only copies the bodies out;
 * most checks on them follow once the command has returned. The second test calls MonitoredService
 * directly and changes the state its health answer depends on between probes.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>

#include "CliFixture.h"
#include "MonitoredService.h"
#include "ServerProcess.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using test::CliRun;

class MonitoringTest : public test::CliTest {
  protected:
    // What promtool says of the text, and whether it took it.
    std::pair<bool, std::string> promtoolCheck(const std::string& text) {
        const std::string path = writeFile("metrics.txt", text);
        // 2>&1 puts promtool's complaints into the same pipe, so they reach the failure message.
        // If promtool is missing, popen still succeeds because the shell starts; the non-zero
        // status from pclose then reports it.
        const std::string command = "promtool check metrics < " + path + " 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return {false, "cannot run promtool"};
        std::string said;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
        // The pipe has been read to its end by now; pclose waits for the command and gives its
        // exit status.
        return {pclose(pipe) == 0, said};
    }
};

TEST_F(MonitoringTest, TheMetricsCountEachExchangeByOutcomeAndPromtoolTakesThem) {
    TrvStore store(database.db(), 600);
    store.addDealer("D100", "dealer-pw", AccountState::Active, CreditState::Ok);
    // No request below collects these, so the scrape must still show two acknowledgements and one
    // download waiting.
    store.queueAck("D100", "A1.ACK", "a");
    store.queueAck("D100", "A2.ACK", "b");
    store.queueDownload("D100", "F.DAT", "x", "");
    environment["TRV_SERVICE_PASSWORD"] = "svc";
    std::string metrics;
    std::string health;
    // Must be set before run(), which calls it while the server is up. An ASSERT in here leaves
    // only the lambda, so the checks after run() still execute.
    whileServing = [&](const std::string& out) {
        // One kept connection: the server counts each request before it reads the next, so
        // the scrape at the end sees every one before it.
        httplib::Client client("127.0.0.1", test::ListeningPort(out));
        client.set_keep_alive(true);
        client.set_basic_auth("halvorne\\TRVUSER", "svc");
        // Gives two logins and one refusal, three timed requests in all. The first right password
        // has to be checked in full and the second is found in the cache, hence one cache hit.
        for (const char* password : {"dealer-pw", "dealer-pw", "wrong"}) {
            // Asks only that an answer arrived; the refused login passes here and is judged by its
            // counter.
            ASSERT_TRUE(
                client.Get(std::string("/trv/Authenticate?DealerID=D100&Password=") + password));
        }
        const auto upload = client.Post(
            "/trv/Upload?DealerID=D100",
            "<orderfiles><file><name>O1.TXT</name><contents>order</contents></file></orderfiles>",
            "text/xml");
        ASSERT_TRUE(upload);
        ASSERT_EQ(upload->status, 200) << upload->body;
        // D999 was never added, so this upload is refused. With the stored one it makes two timed
        // uploads.
        ASSERT_TRUE(client.Post("/trv/Upload?DealerID=D999", "<orderfiles/>", "text/xml"));
        const auto healthz = client.Get("/healthz");
        ASSERT_TRUE(healthz);
        EXPECT_EQ(healthz->status, 200);
        health = healthz->body;
        const auto scraped = client.Get("/metrics");
        ASSERT_TRUE(scraped);
        EXPECT_EQ(scraped->status, 200);
        // rfind from position 0 can match only at the start, so parameters after the version are
        // allowed.
        EXPECT_EQ(scraped->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0),
                  0u);
        metrics = scraped->body;
    };
    const CliRun served = run({"serve", "--db", database.path(), "--port", "0"});
    ASSERT_EQ(served.code, 0) << served.err;
    EXPECT_EQ(health, "ok\n");

    const auto [taken, said] = promtoolCheck(metrics);
    EXPECT_TRUE(taken) << said << metrics;
    // The closing newline makes the number exact: "trv_acks_waiting 2" alone would also match 25.
    // The +Inf bucket holds every timed upload, stored or refused.
    for (const char* line : {
             "trv_requests_total{exchange=\"authenticate\",outcome=\"login\"} 2\n",
             "trv_requests_total{exchange=\"authenticate\",outcome=\"login_refused\"} 1\n",
             "trv_requests_total{exchange=\"upload\",outcome=\"upload_stored\"} 1\n",
             "trv_requests_total{exchange=\"upload\",outcome=\"upload_refused\"} 1\n",
             "trv_requests_total{exchange=\"healthz\",outcome=\"ok\"} 1\n",
             "trv_request_duration_seconds_count{exchange=\"authenticate\"} 3\n",
             "trv_request_duration_seconds_bucket{exchange=\"upload\",le=\"+Inf\"} 2\n",
             "trv_uploads_stored_total 1\n",
             "trv_password_cache_hits_total 1\n",
             "trv_acks_waiting 2\n",
             "trv_downloads_waiting 1\n",
         }) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    }
    EXPECT_EQ(metrics.find("trv_open_connections 0\n"), std::string::npos)
        << "the scrape's own connection is open";
    EXPECT_EQ(served.err.find("/metrics"), std::string::npos) << "scrapes stay out of the log";
}

// The service behind the probes, for the health check alone.
class NoService : public RequestHandler {
  public:
    Admission admit(const HttpRequest&) override { return {}; }
    HttpAnswer answer(HttpRequest&) override { return {}; }
    void logExchange(const HttpRequest&, const HttpAnswer&) override {}
};

TEST_F(MonitoringTest, TheHealthCheckFailsWhileDrainingOrWithoutTheDatabase) {
    NoService inner;
    MonitoredService monitored(inner, ExchangePaths(), database.db(), {});
    bool draining = false;
    // The flag is captured by reference, so each later assignment is what the next probe sees.
    monitored.watchTransport({[&draining] { return draining; }, [] { return std::size_t{0}; }});
    HttpRequest probe;
    probe.method = "GET";
    probe.path = "/healthz";
    EXPECT_EQ(monitored.answer(probe).status, 200);

    draining = true;
    HttpAnswer answer = monitored.answer(probe);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "draining: the server is stopping\n");

    // Cleared first, so that the next 503 can come only from the database.
    draining = false;
    // With foreign keys on, SQLite would delete the table's rows first and could refuse the drop.
    // The connection itself stays usable.
    database.db().execute("PRAGMA foreign_keys = OFF; DROP TABLE dealers");
    answer = monitored.answer(probe);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body.rfind("database: ", 0), 0u) << answer.body;

    // The table is still gone, yet the answer is 405 and not 503: the method is judged ahead of
    // the health.
    probe.method = "POST";
    EXPECT_EQ(monitored.answer(probe).status, 405);
}

}  // namespace
}  // namespace trv::server
