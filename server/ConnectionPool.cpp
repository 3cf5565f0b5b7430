/*
 * Shares database connections among threads, one thread to a connection. lock() takes a connection
 * from the free list, opens one or waits, and notes it in the thread's own list, where held()
 * finds it for the calls that follow. When the hold goes, giveBack() undoes both and wakes a
 * waiter. The mutex guards the lists and the count of openings, not the work on a connection.
 */
#include "ConnectionPool.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

namespace trv::server {

namespace {

// The connection each thread holds, per pool: a thread holds at most one of each.
thread_local std::vector<std::pair<const ConnectionPool*, Database*>> tHeld;

}  // namespace

ConnectionPool::ConnectionPool(Connect connect, std::size_t size)
    : connect_(std::move(connect)), size_(std::max<std::size_t>(size, 1)) {
    connections_.push_back(connect_());
    first_ = connections_.front().get();
    backend_ = first_->backend();
    free_.push_back(first_);
}

ConnectionPool::~ConnectionPool() = default;

ConnectionHold ConnectionPool::lock() {
    for (const auto& [pool, connection] : tHeld) {
        if (pool == this) throw std::logic_error("a thread holds one connection of a pool at once");
    }
    Database* connection = nullptr;
    {
        std::unique_lock lock(mutex_);
        // Waking promises nothing, since another thread may have taken the returned connection
        // first, so each turn looks again.
        while (connection == nullptr) {
            if (!free_.empty()) {
                connection = free_.back();
                free_.pop_back();
            } else if (connections_.size() + opening_ < size_) {
                // Opened outside the lock: a connection to a server takes a round trip or more.
                ++opening_;
                // The count in opening_ reserves the place meanwhile: with size 2, one open and
                // one opening, 1 + 1 is not below 2 and a third thread waits.
                lock.unlock();
                std::unique_ptr<Database> opened;
                try {
                    opened = connect_();
                } catch (...) {
                    lock.lock();
                    --opening_;
                    // The reserved place is free again, so one waiter may now try to open a
                    // connection itself.
                    returned_.notify_one();
                    throw;
                }
                lock.lock();
                --opening_;
                connection = opened.get();
                connections_.push_back(std::move(opened));
            } else {
                returned_.wait(lock);
            }
        }
    }
    tHeld.emplace_back(this, connection);
    return ConnectionHold([this, connection] { giveBack(connection); });
}

void ConnectionPool::giveBack(Database* connection) {
    // This clears the calling thread's list, so a hold must end on the thread that took it.
    std::erase_if(tHeld, [this](const auto& held) { return held.first == this; });
    {
        std::lock_guard lock(mutex_);
        free_.push_back(connection);
    }
    returned_.notify_one();
}

Database& ConnectionPool::held() {
    for (const auto& [pool, connection] : tHeld) {
        if (pool == this) return *connection;
    }
    throw std::logic_error("the database is used without holding a connection (lock())");
}

}  // namespace trv::server
