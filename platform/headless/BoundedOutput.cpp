#include "BoundedOutput.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trv::headless {

// What the program's thread and the writing thread share. The writing thread keeps it alive
// on its own: left blocked when the program ends, it must not outlive what it touches.
struct BoundedOutput::Shared {
    explicit Shared(Write writeBytes) : write(std::move(writeBytes)) {}

    Write write;
    std::mutex mutex;
    std::condition_variable changed;
    std::string pending;
    std::uint64_t handedOver = 0;  // lines given to the writing thread
    std::uint64_t done = 0;        // lines it has finished with
    bool failed = false;
    bool stop = false;
};

BoundedOutput::BoundedOutput(Write write, std::chrono::milliseconds bound)
    : shared_(std::make_shared<Shared>(std::move(write))), bound_(bound) {
    writer_ = std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock,
                                 [&] { return shared->stop || shared->done < shared->handedOver; });
            if (shared->done == shared->handedOver) return;  // stopped, nothing left
            const std::string line = std::move(shared->pending);
            lock.unlock();
            const bool written = shared->write(line);
            lock.lock();
            if (!written) shared->failed = true;
            ++shared->done;
            shared->changed.notify_all();
        }
    });
}

BoundedOutput::~BoundedOutput() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    // A writing thread still blocked in its write would hold the program's end up for good.
    if (dropping_)
        writer_.detach();
    else
        writer_.join();
}

bool BoundedOutput::writeLine(std::string_view line) {
    if (dropping_) return false;
    std::unique_lock lock(shared_->mutex);
    shared_->pending.assign(line);
    const std::uint64_t mine = ++shared_->handedOver;
    shared_->changed.notify_all();
    const bool finished =
        shared_->changed.wait_for(lock, bound_, [&] { return shared_->done >= mine; });
    if (!finished || shared_->failed) {
        dropping_ = true;
        return false;
    }
    return true;
}

}  // namespace trv::headless
