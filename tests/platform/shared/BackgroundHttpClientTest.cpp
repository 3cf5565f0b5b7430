#include "shared/BackgroundHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
namespace {

// A request the test lets go: send tells its watcher a count and waits until released or
// stopped, then ends as the test says. It notes the thread it was sent on.
class HeldRequest {
  public:
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // Waits for the release, telling `tell` every few milliseconds; false when stopped.
    bool await(const std::function<bool()>& tell) {
        std::unique_lock lock(mutex_);
        while (!released_) {
            lock.unlock();
            if (!tell()) return false;
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return released_; });
        }
        return true;
    }

    std::atomic<std::thread::id> sentOn{};
    bool failWhenReleased = false;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class HeldClient final : public HttpClient {
  public:
    explicit HeldClient(HeldRequest& request) : request_(request) {}
    void open(const std::string&, const std::string&, const std::string&,
              const std::string&) override {}
    void setRequestHeader(const std::string&, const std::string&) override {}
    void send(std::string_view body) override {
        TextBodySource source(body);
        send(source);
    }
    void send(BodySource& body) override {
        request_.sentOn = std::this_thread::get_id();
        const std::uint64_t length = body.size();
        const bool released = request_.await([&] { return tellMoved({length / 2, length, 0, 0}); });
        if (!released) throw Failure(kTransferStoppedNumber, "Test", kTransferStoppedText);
        if (request_.failWhenReleased) throw Failure(12029, "Test", "cannot connect");
        tellMoved({length, length, 4, 4});
        answer_ = "done";
    }
    // The answer's start, then the rest once the request is released: the caller is to have
    // the start meanwhile.
    void send(BodySource&, AnswerSink& sink) override {
        request_.sentOn = std::this_thread::get_id();
        sink.begin(13);
        sink.receive("<acks>");
        if (!request_.await([&] { return tellMoved({0, 0, 6, 13}); }))
            throw Failure(kTransferStoppedNumber, "Test", kTransferStoppedText);
        sink.receive("</acks>");
        tellMoved({0, 0, 13, 13});
    }
    int status() const override { return 200; }
    std::string statusText() const override { return "OK"; }
    std::string responseText() const override { return answer_; }

  private:
    HeldRequest& request_;
    std::string answer_;
};

class HeldClients final : public HttpClientFactory {
  public:
    explicit HeldClients(HeldRequest& request) : request_(request) {}
    std::unique_ptr<HttpClient> create(const HttpLimits&) override {
        return std::make_unique<HeldClient>(request_);
    }

  private:
    HeldRequest& request_;
};

// Notes the counts it is told and the threads it is told them on.
class NotingWatcher final : public TransferWatcher {
  public:
    bool moved(const TransferCount& count) override {
        counts.push_back(count);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    std::vector<TransferCount> counts;
    std::vector<std::thread::id> threads;
};

class BackgroundHttpClientTest : public ::testing::Test {
  protected:
    std::unique_ptr<HttpClient> client() {
        BackgroundHttpClientFactory factory(std::make_unique<HeldClients>(request), windows);
        auto created = factory.create({});
        created->open("POST", "http://127.0.0.1/x", "", "");
        return created;
    }

    FakeClock clock;
    ScriptedWindows windows{clock};
    HeldRequest request;
};

// The request goes out on a thread of its own while the caller serves the windows; the
// caller hears how it goes, on its own thread, and gets the answer once it is whole.
TEST_F(BackgroundHttpClientTest, ServesTheWindowsWhileTheRequestIsUnderWay) {
    int waits = 0;
    windows.onWait = [&] {
        // The request is held until the windows have been served a few times.
        if (++waits == 3) request.release();
    };
    NotingWatcher watcher;
    auto http = client();
    http->watchTransfer(&watcher);
    http->send("0123456789");

    EXPECT_GE(waits, 3);
    EXPECT_EQ(http->responseText(), "done");
    EXPECT_NE(request.sentOn.load(), std::this_thread::get_id());
    ASSERT_FALSE(watcher.counts.empty());
    EXPECT_EQ(watcher.counts.back(), (TransferCount{10, 10, 4, 4}));
    for (std::thread::id thread : watcher.threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(BackgroundHttpClientTest, AFailureOfTheRequestIsThrownToTheCaller) {
    request.failWhenReleased = true;
    windows.onWait = [&] { request.release(); };
    auto http = client();
    try {
        http->send("x");
        ADD_FAILURE() << "the failure was lost";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 12029);
    }
}

// A handler that ends the program while a request is under way (the dealer stopped the
// run): the request is stopped and its thread gone before the end reaches the caller.
TEST_F(BackgroundHttpClientTest, TheProgramsEndStopsTheRequestFirst) {
    windows.onWait = [&] { windows.endProgram(3); };
    auto http = client();
    try {
        http->send("x");
        ADD_FAILURE() << "the end did not reach the caller";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 3);
    }
    // Stopped, not released: the request ended on its own stop.
    EXPECT_NE(request.sentOn.load(), std::thread::id{});
}

// Each wait of the windows lasts until the next wake-up, as a system's does; a request that
// never gets where the test wants it (some 50 wake-ups of its progress, five seconds) is
// ended as a dealer would end it.
void AwaitWakeUps(ScriptedWindows& windows) {
    windows.onWait = [&windows, waits = 0, seen = 0]() mutable {
        windows.wakeUps.wait(seen);
        seen = windows.wakeUps.load();
        if (++waits == 50) windows.endProgram(9);
    };
}

// What a sink is told, and on which threads.
class NotingSink final : public AnswerSink {
  public:
    void begin(std::uint64_t declaredBytes) override {
        told += "begin " + std::to_string(declaredBytes) + ";";
        threads.push_back(std::this_thread::get_id());
    }
    void receive(std::string_view text) override {
        if (onReceive) onReceive();
        told.append(text);
        threads.push_back(std::this_thread::get_id());
    }
    std::function<void()> onReceive;
    std::string told;
    std::vector<std::thread::id> threads;
};

// A streamed answer reaches the caller's sink on the caller's thread while it arrives: its
// start before its end has come. (A request that never ends is stopped by the test's end.)
TEST_F(BackgroundHttpClientTest, HandsAStreamedAnswerToTheCallerWhileItArrives) {
    NotingSink sink;
    sink.onReceive = [&] { request.release(); };
    AwaitWakeUps(windows);
    auto http = client();
    TextBodySource nothing("");
    http->send(nothing, sink);
    EXPECT_EQ(sink.told, "begin 13;<acks></acks>");
    for (std::thread::id thread : sink.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_NE(request.sentOn.load(), std::this_thread::get_id());
}

// A sink that refuses a piece ends the request, and its own failure reaches the caller.
TEST_F(BackgroundHttpClientTest, ASinkThatRefusesEndsTheRequestWithItsFailure) {
    NotingSink sink;
    sink.onReceive = [] { throw std::runtime_error("disk full"); };
    AwaitWakeUps(windows);
    auto http = client();
    TextBodySource nothing("");
    EXPECT_THROW(http->send(nothing, sink), std::runtime_error);
}

// A watcher that says stop stops the request as the client's own watcher would.
TEST_F(BackgroundHttpClientTest, AWatcherThatSaysStopStopsTheRequest) {
    class Stopper final : public TransferWatcher {
      public:
        bool moved(const TransferCount&) override { return false; }
    } stopper;
    auto http = client();
    http->watchTransfer(&stopper);
    try {
        http->send("x");
        ADD_FAILURE() << "the request went on";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kTransferStoppedNumber);
    }
}

// A client that hands its answer on in pieces, as a streaming one does, noting the most the
// pieces it has handed on ran ahead of what the caller's sink took.
class PiecewiseClient final : public HttpClient {
  public:
    PiecewiseClient(std::size_t pieces, std::atomic<std::uint64_t>& taken)
        : pieces_(pieces), taken_(taken) {}
    void open(const std::string&, const std::string&, const std::string&,
              const std::string&) override {}
    void setRequestHeader(const std::string&, const std::string&) override {}
    void send(std::string_view) override {}
    void send(BodySource&) override {}
    void send(BodySource&, AnswerSink& sink) override {
        sink.begin(pieces_ * kPiece.size());
        for (std::size_t i = 0; i < pieces_; ++i) {
            sink.receive(kPiece);
            sent_ += kPiece.size();
            mostAhead = std::max<std::uint64_t>(mostAhead, sent_ - taken_);
        }
    }
    int status() const override { return 200; }
    std::string statusText() const override { return "OK"; }
    std::string responseText() const override { return ""; }

    static inline const std::string kPiece = std::string(64 * 1024, 'p');
    std::atomic<std::uint64_t> mostAhead{0};

  private:
    std::size_t pieces_;
    std::atomic<std::uint64_t>& taken_;
    std::uint64_t sent_ = 0;
};

// Takes the answer's pieces, noting where.
class TakingSink final : public AnswerSink {
  public:
    explicit TakingSink(std::atomic<std::uint64_t>& taken) : taken_(taken) {}
    void begin(std::uint64_t declared) override { declaredBytes = declared; }
    void receive(std::string_view text) override {
        threads.insert(std::this_thread::get_id());
        ++pieces;
        taken_ += text.size();
    }
    std::uint64_t declaredBytes = 0;
    std::size_t pieces = 0;
    std::set<std::thread::id> threads;

  private:
    std::atomic<std::uint64_t>& taken_;
};

class BackgroundAnswerTest : public ::testing::Test {
  protected:
    BackgroundAnswerTest() {
        // The windows wait until the worker wakes them, as the system's do.
        windows.onWait = [this] {
            windows.wakeUps.wait(handledWakeUps);
            handledWakeUps = windows.wakeUps.load();
        };
    }
    void send(PiecewiseClient& client, AnswerSink& sink) {
        class OneClient final : public HttpClientFactory {
          public:
            explicit OneClient(PiecewiseClient& client) : client_(client) {}
            std::unique_ptr<HttpClient> create(const HttpLimits&) override {
                return std::unique_ptr<HttpClient>(new Forwarding(client_));
            }

          private:
            class Forwarding final : public HttpClient {
              public:
                explicit Forwarding(PiecewiseClient& client) : client_(client) {}
                void open(const std::string&, const std::string&, const std::string&,
                          const std::string&) override {}
                void setRequestHeader(const std::string&, const std::string&) override {}
                void send(std::string_view) override {}
                void send(BodySource&) override {}
                void send(BodySource& body, AnswerSink& sink) override { client_.send(body, sink); }
                int status() const override { return 200; }
                std::string statusText() const override { return "OK"; }
                std::string responseText() const override { return ""; }

              private:
                PiecewiseClient& client_;
            };
            PiecewiseClient& client_;
        };
        BackgroundHttpClientFactory factory(std::make_unique<OneClient>(client), windows);
        auto http = factory.create({});
        http->open("GET", "http://127.0.0.1/x", "", "");
        TextBodySource body("");
        http->send(body, sink);
    }

    FakeClock clock;
    ScriptedWindows windows{clock};
    int handledWakeUps = 0;
    std::atomic<std::uint64_t> taken{0};
};

// The answer reaches the caller's sink on the caller's thread, piece by piece while it
// arrives: the worker runs only a bounded way ahead of it, so an answer of any size is never
// gathered whole.
TEST_F(BackgroundAnswerTest, HandsTheAnswerOnWhileItArrivesHoldingLittleOfIt) {
    PiecewiseClient client(256, taken);  // 16 MB
    TakingSink sink(taken);
    send(client, sink);
    EXPECT_EQ(sink.declaredBytes, 256u * PiecewiseClient::kPiece.size());
    EXPECT_EQ(taken.load(), 256u * PiecewiseClient::kPiece.size());
    EXPECT_EQ(sink.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_LE(client.mostAhead.load(), 3u << 20) << "the answer was gathered";
}

}  // namespace
}  // namespace trv::test
