#pragma once

#include <atomic>
#include <cstddef>

namespace trv::server {

// The memory that request bodies being received may take together. A request takes its
// share (its declared length) before its body is read, or as its chunks come, and gives it
// back once handled.
class BodyBudget {
  public:
    explicit BodyBudget(std::size_t bytes) : left_(bytes) {}

    bool take(std::size_t bytes) {
        std::size_t left = left_.load();
        do {
            if (left < bytes) return false;
        } while (!left_.compare_exchange_weak(left, left - bytes));
        return true;
    }
    void giveBack(std::size_t bytes) { left_ += bytes; }

  private:
    std::atomic<std::size_t> left_;
};

// A share of a BodyBudget, given back when it goes.
class BodyShare {
  public:
    BodyShare() = default;
    BodyShare(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    ~BodyShare() { release(); }
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    BodyShare& operator=(BodyShare&& other) noexcept {
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
        return *this;
    }

    // Takes more of the budget for a body that grows as it comes (in chunks).
    bool grow(std::size_t bytes) {
        if (budget_ == nullptr || !budget_->take(bytes)) return false;
        bytes_ += bytes;
        return true;
    }
    std::size_t bytes() const { return bytes_; }

    void release() {
        if (budget_ != nullptr) budget_->giveBack(bytes_);
        budget_ = nullptr;
    }

  private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace trv::server
