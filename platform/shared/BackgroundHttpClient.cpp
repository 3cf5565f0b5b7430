#include "BackgroundHttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Failure.h"

namespace trv {
namespace {

// How often at most the worker wakes the program's thread to show how far it has come:
// often enough for a bar that moves smoothly, rarely enough to cost nothing.
constexpr auto kShowEvery = std::chrono::milliseconds(100);
// The longest the program's thread waits for events before it looks at the request again,
// should a wake-up be lost.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);
// The most of an answer the worker holds for the program's thread to take: past it, the
// worker waits, so an answer whose taker falls behind is never gathered whole.
constexpr std::size_t kHeldAnswerBytes = 1 << 20;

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

// The pieces of an answer the worker has received and the program's thread has not yet handed
// to the caller's sink, which must run on the program's thread as the rest of its logic does.
class PiecesInTransit final : public AnswerSink {
  public:
    explicit PiecesInTransit(WindowToolkit& windows) : windows_(windows) {}

    // The worker's side.
    void begin(std::uint64_t declaredBytes) override { hold({true, declaredBytes, {}}); }
    void receive(std::string_view text) override {
        if (!text.empty()) hold({false, 0, std::string(text)});
    }

    // The program's side: hands on, in order, what has come so far.
    void handOn(AnswerSink& sink) {
        std::deque<Piece> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(pieces_);
            heldBytes_ = 0;
        }
        space_.notify_all();
        for (Piece& piece : taken) {
            if (piece.begins) {
                sink.begin(piece.declaredBytes);
            } else {
                sink.receive(piece.text);
            }
            std::string().swap(piece.text);
        }
    }
    // Takes no more: the worker's next piece ends the request.
    void abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            pieces_.clear();
        }
        space_.notify_all();
    }

  private:
    struct Piece {
        bool begins;
        std::uint64_t declaredBytes;
        std::string text;
    };

    void hold(Piece piece) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return abandoned_ || heldBytes_ < kHeldAnswerBytes; });
        if (abandoned_) throw Failure(kTransferStoppedNumber, "HttpClient", kTransferStoppedText);
        const bool wasEmpty = pieces_.empty();
        heldBytes_ += piece.text.size();
        pieces_.push_back(std::move(piece));
        lock.unlock();
        if (wasEmpty) windows_.wakeUp();
    }

    WindowToolkit& windows_;
    std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Piece> pieces_;
    std::size_t heldBytes_ = 0;
    bool abandoned_ = false;
};

// Takes no more pieces when the wait for the request ends, whichever way, so that a worker
// that waits for room goes on to its end before it is joined.
class AbandonedAtExit {
  public:
    explicit AbandonedAtExit(PiecesInTransit& transit) : transit_(transit) {}
    ~AbandonedAtExit() { transit_.abandon(); }
    AbandonedAtExit(const AbandonedAtExit&) = delete;
    AbandonedAtExit& operator=(const AbandonedAtExit&) = delete;

  private:
    PiecesInTransit& transit_;
};

// Stops the request and waits for its thread, whichever way the wait for it ends; the client
// then tells no one any more.
class JoinedWorker {
  public:
    JoinedWorker(HttpClient& client, RequestUnderWay& request, std::thread worker)
        : client_(client), request_(request), worker_(std::move(worker)) {}
    ~JoinedWorker() {
        if (!request_.done()) request_.stop();
        worker_.join();
        client_.watchTransfer(nullptr);
    }
    JoinedWorker(const JoinedWorker&) = delete;
    JoinedWorker& operator=(const JoinedWorker&) = delete;

  private:
    HttpClient& client_;
    RequestUnderWay& request_;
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
    void send(BodySource& body) override { sendBeside(body, nullptr); }
    // The answer's pieces are handed to `sink` on the calling thread as they come.
    void send(BodySource& body, AnswerSink& sink) override { sendBeside(body, &sink); }

    int status() const override { return client_->status(); }
    std::string statusText() const override { return client_->statusText(); }
    std::string responseText() const override { return client_->responseText(); }
    std::string takeResponseText() override { return client_->takeResponseText(); }

  private:
    void sendBeside(BodySource& body, AnswerSink* sink);

    std::unique_ptr<HttpClient> client_;
    WindowToolkit& windows_;
};

void BackgroundHttpClient::sendBeside(BodySource& body, AnswerSink* sink) {
    RequestUnderWay request(windows_);
    PiecesInTransit transit(windows_);
    std::exception_ptr sinkFailure;
    // What the caller's sink throws ends the request and is thrown by send.
    auto handOn = [&] {
        if (!sink || sinkFailure) return;
        try {
            transit.handOn(*sink);
        } catch (...) {
            sinkFailure = std::current_exception();
            transit.abandon();
            request.stop();
        }
    };
    client_->watchTransfer(&request);
    {
        JoinedWorker worker(*client_, request, std::thread([this, &body, &request, &transit, sink] {
            std::exception_ptr failure;
            try {
                if (sink) {
                    client_->send(body, transit);
                } else {
                    client_->send(body);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            request.finish(failure);
        }));
        const AbandonedAtExit abandoned(transit);
        TransferCount shown;
        while (!request.done()) {
            windows_.waitForEvents(kLongestWait);
            handOn();
            const TransferCount now = request.latest();
            if (now == shown) continue;
            shown = now;
            if (!tellMoved(now)) request.stop();
        }
        handOn();  // what came after the last look
        // The last count, so that whoever watches sees the request whole.
        if (const TransferCount last = request.latest(); last != shown && !request.failure()) {
            tellMoved(last);
        }
    }
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    if (std::exception_ptr failure = request.failure()) std::rethrow_exception(failure);
}

}  // namespace

std::unique_ptr<HttpClient> BackgroundHttpClientFactory::create(const HttpLimits& limits) {
    std::unique_ptr<HttpClient> client = clients_->create(limits);
    if (!client) return nullptr;
    return std::make_unique<BackgroundHttpClient>(std::move(client), windows_);
}

}  // namespace trv
