#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpService.h"
#include "HttpTransport.h"
#include "RawConnection.h"
#include "TestDatabase.h"

namespace trv::server {
namespace {

// Writes that cannot finish (as behind a commit that waits for a slow disk, or the command
// line holding the database): each waits until the test lets them all go.
class HeldWrites : public RequestHandler {
  public:
    Admission admit(const HttpRequest& request) override {
        Admission admission;
        admission.writes = request.method == "POST";
        return admission;
    }

    HttpAnswer answer(HttpRequest& request) override {
        if (request.method == "POST") {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        HttpAnswer answer;
        answer.setContent("done", "text/plain");
        return answer;
    }

    void logExchange(const HttpRequest&, const HttpAnswer&) override {}

    bool awaitWaiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

// More writes waiting than there are threads for them, and still a read is answered at
// once: a write waits for the database's one writer on a thread of its own pool, never on
// one that reads need.
TEST(WriterThreadsTest, AReadIsAnsweredWhileEveryWriterThreadWaits) {
    HeldWrites handler;
    ConnectionLimits limits;
    limits.workerThreads = 2;
    limits.writerThreads = 2;
    HttpTransport transport(handler, "127.0.0.1", 0, limits, nullptr);
    transport.start();
    std::vector<std::unique_ptr<test::RawConnection>> writes;
    for (int i = 0; i < 3; ++i) {
        writes.push_back(std::make_unique<test::RawConnection>(transport.port()));
        ASSERT_TRUE(
            writes.back()->send("POST /w HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n"));
    }
    ASSERT_TRUE(handler.awaitWaiting(2));

    test::RawConnection read(transport.port());
    ASSERT_TRUE(read.send("GET /r HTTP/1.1\r\nHost: t\r\n\r\n"));
    const auto answer = read.readAnswer(std::chrono::seconds(5));
    handler.release();
    ASSERT_TRUE(answer) << "the read waited behind the writes";
    EXPECT_EQ(answer->status, 200);
    for (const auto& write : writes) {
        const auto written = write->readAnswer();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->status, 200);
    }
    transport.stop();
}

// The exchanges that write as their main work, and so wait for the database's writer, are
// the ones that go to the writers' threads; the polls read.
TEST(WriterThreadsTest, TheServiceSendsTheWritingExchangesToTheWriters) {
    test::TestDatabase database;
    TrvStore store(database.db(), 600);
    ServiceSettings settings;
    settings.servicePasswords = {"svc"};
    HttpService service(store, settings, [](const std::string&) {});
    struct Case {
        const char* method;
        const char* path;
        bool writes;
    };
    const Case cases[] = {
        {"POST", "/trv/Upload", true},        {"POST", "/trv/PurgeAcks", true},
        {"POST", "/trv/MarkDownloads", true}, {"GET", "/trv/Authenticate", true},
        {"POST", "/trv/App", true},           {"GET", "/trv/Acks", false},
        {"GET", "/trv/Files", false},         {"GET", "/trv/OnlineStatus", false},
        {"GET", "/trv/DealerStatus", false},  {"GET", "/trv/App", false},
        {"GET", "/healthz", false},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.path = c.path;
        // "halvorne\TRVUSER:svc", as the agent sends it.
        request.headers = {{"Authorization", "Basic aGFsdm9ybmVcVFJWVVNFUjpzdmM="}};
        request.remoteAddress = "127.0.0.1";
        EXPECT_EQ(service.admit(request).writes, c.writes) << c.method << " " << c.path;
    }
}

}  // namespace
}  // namespace trv::server
