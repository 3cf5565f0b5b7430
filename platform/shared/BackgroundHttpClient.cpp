#include "BackgroundHttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace trv {
namespace {

// How often at most the worker wakes the program's thread to show how far it has come:
// often enough for a bar that moves smoothly, rarely enough to cost nothing.
constexpr auto kShowEvery = std::chrono::milliseconds(100);
// The longest the program's thread waits for events before it looks at the request again,
// should a wake-up be lost.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);

// One request under way on the worker: what it has moved, whether it is done, and whether
// the program's thread has asked it to stop. Told by the client on the worker's thread.
class RequestUnderWay final : public TransferWatcher {
  public:
    explicit RequestUnderWay(WindowToolkit& windows) : windows_(windows) {}

    bool moved(const TransferCount& count) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            latest_ = count;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastWake_ >= kShowEvery) {
                lastWake_ = now;
                wake = true;
            }
        }
        if (wake) windows_.wakeUp();
        return !stop_;
    }

    void finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
            done_ = true;
        }
        windows_.wakeUp();
    }

    bool done() const {
        std::lock_guard lock(mutex_);
        return done_;
    }
    TransferCount latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    std::exception_ptr failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    void stop() { stop_ = true; }

  private:
    WindowToolkit& windows_;
    mutable std::mutex mutex_;
    TransferCount latest_;
    std::chrono::steady_clock::time_point lastWake_{};
    bool done_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> stop_{false};
};

// The most of an answer's body on its way to the program's thread at a time: the worker
// goes on receiving while the program's thread takes what came before, and waits past this.
constexpr std::size_t kMostRelayedBytes = 1 << 20;

// What the worker's sink throws once the program's thread takes no more of the answer.
struct RelayClosed {};

// An answer's body on its way from the worker, where the client receives it, to the program's
// thread, where the caller's sink takes it: on the thread its logic runs on, one piece after
// the other, in the order the client handed them on.
class RelayedAnswer final : public AnswerSink {
  public:
    explicit RelayedAnswer(WindowToolkit& windows) : windows_(windows) {}

    // On the worker's thread.
    void begin(std::uint64_t declaredBytes) override {
        std::unique_lock lock(mutex_);
        awaitRoom(lock, 0);
        pieces_.push_back({true, declaredBytes, {}});
        wake(lock);
    }
    void receive(std::string_view text) override {
        if (text.empty()) return;
        std::unique_lock lock(mutex_);
        awaitRoom(lock, text.size());
        if (pieces_.empty() || pieces_.back().begins) pieces_.push_back({});
        pieces_.back().text.append(text);
        held_ += text.size();
        wake(lock);
    }

    // On the program's thread: hands what has come to `sink`; false when nothing had. What
    // the sink throws passes on.
    bool deliver(AnswerSink& sink) {
        std::deque<Piece> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(pieces_);
            held_ = 0;
        }
        roomMade_.notify_all();
        for (const Piece& piece : taken) {
            if (piece.begins) {
                sink.begin(piece.declaredBytes);
            } else {
                sink.receive(piece.text);
            }
        }
        return !taken.empty();
    }
    // The program's thread takes no more: the worker's sink refuses what comes.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        roomMade_.notify_all();
    }

  private:
    struct Piece {
        bool begins = false;
        std::uint64_t declaredBytes = 0;
        std::string text;
    };

    void awaitRoom(std::unique_lock<std::mutex>& lock, std::size_t bytes) {
        roomMade_.wait(lock,
                       [&] { return closed_ || held_ == 0 || held_ + bytes <= kMostRelayedBytes; });
        if (closed_) throw RelayClosed{};
    }
    void wake(std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        windows_.wakeUp();
    }

    WindowToolkit& windows_;
    std::mutex mutex_;
    std::condition_variable roomMade_;
    std::deque<Piece> pieces_;
    std::size_t held_ = 0;  // bytes of text in pieces_
    bool closed_ = false;
};

// Stops the request and waits for its thread, whichever way the wait for it ends; the client
// then tells no one any more.
class JoinedWorker {
  public:
    JoinedWorker(HttpClient& client, RequestUnderWay& request, RelayedAnswer* relay,
                 std::thread worker)
        : client_(client), request_(request), relay_(relay), worker_(std::move(worker)) {}
    ~JoinedWorker() {
        if (!request_.done()) request_.stop();
        if (relay_) relay_->close();
        worker_.join();
        client_.watchTransfer(nullptr);
    }
    JoinedWorker(const JoinedWorker&) = delete;
    JoinedWorker& operator=(const JoinedWorker&) = delete;

  private:
    HttpClient& client_;
    RequestUnderWay& request_;
    RelayedAnswer* relay_;
    std::thread worker_;
};

class BackgroundHttpClient final : public HttpClient {
  public:
    BackgroundHttpClient(std::unique_ptr<HttpClient> client, WindowToolkit& windows)
        : client_(std::move(client)), windows_(windows) {}

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override {
        client_->open(method, url, user, password);
    }
    void setRequestHeader(const std::string& name, const std::string& value) override {
        client_->setRequestHeader(name, value);
    }
    void send(std::string_view body) override {
        TextBodySource source(body);
        send(source);
    }
    void send(BodySource& body) override;
    void send(BodySource& body, AnswerSink& sink) override;

    int status() const override { return client_->status(); }
    std::string statusText() const override { return client_->statusText(); }
    std::string responseText() const override { return client_->responseText(); }
    std::string takeResponseText() override { return client_->takeResponseText(); }

  private:
    // Runs `sendOnWorker` on a thread of its own and serves the windows meanwhile, handing a
    // relayed answer's pieces to `sink` as they come.
    void run(const std::function<void()>& sendOnWorker, RelayedAnswer* relay, AnswerSink* sink);

    std::unique_ptr<HttpClient> client_;
    WindowToolkit& windows_;
};

void BackgroundHttpClient::send(BodySource& body) {
    run([this, &body] { client_->send(body); }, nullptr, nullptr);
}

void BackgroundHttpClient::send(BodySource& body, AnswerSink& sink) {
    RelayedAnswer relay(windows_);
    run([this, &body, &relay] { client_->send(body, relay); }, &relay, &sink);
}

void BackgroundHttpClient::run(const std::function<void()>& sendOnWorker, RelayedAnswer* relay,
                               AnswerSink* sink) {
    RequestUnderWay request(windows_);
    client_->watchTransfer(&request);
    {
        JoinedWorker worker(*client_, request, relay, std::thread([&sendOnWorker, &request] {
            std::exception_ptr failure;
            try {
                sendOnWorker();
            } catch (...) {
                failure = std::current_exception();
            }
            request.finish(failure);
        }));
        TransferCount shown;
        for (;;) {
            // Whether the request was done before what it handed on is taken: then it was all.
            const bool done = request.done();
            const bool delivered = relay && relay->deliver(*sink);
            if (done) break;
            if (delivered) {
                windows_.processEvents();
            } else {
                windows_.waitForEvents(kLongestWait);
            }
            const TransferCount now = request.latest();
            if (now == shown) continue;
            shown = now;
            if (!tellMoved(now)) request.stop();
        }
        // The last count, so that whoever watches sees the request whole.
        if (const TransferCount last = request.latest(); last != shown && !request.failure()) {
            tellMoved(last);
        }
    }
    if (std::exception_ptr failure = request.failure()) std::rethrow_exception(failure);
}

}  // namespace

std::unique_ptr<HttpClient> BackgroundHttpClientFactory::create(const HttpLimits& limits) {
    std::unique_ptr<HttpClient> client = clients_->create(limits);
    if (!client) return nullptr;
    return std::make_unique<BackgroundHttpClient>(std::move(client), windows_);
}

}  // namespace trv
