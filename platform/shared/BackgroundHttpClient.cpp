#include "BackgroundHttpClient.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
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
    void send(BodySource& body) override;

    int status() const override { return client_->status(); }
    std::string statusText() const override { return client_->statusText(); }
    std::string responseText() const override { return client_->responseText(); }
    std::string takeResponseText() override { return client_->takeResponseText(); }

  private:
    std::unique_ptr<HttpClient> client_;
    WindowToolkit& windows_;
};

void BackgroundHttpClient::send(BodySource& body) {
    RequestUnderWay request(windows_);
    client_->watchTransfer(&request);
    {
        JoinedWorker worker(*client_, request, std::thread([this, &body, &request] {
            std::exception_ptr failure;
            try {
                client_->send(body);
            } catch (...) {
                failure = std::current_exception();
            }
            request.finish(failure);
        }));
        TransferCount shown;
        while (!request.done()) {
            windows_.waitForEvents(kLongestWait);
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
