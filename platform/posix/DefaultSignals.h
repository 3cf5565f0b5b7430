#pragma once

#include <spawn.h>

#include <csignal>

namespace trv::posix {

// Spawn attributes that give a started program the system's default for SIGPIPE, which the
// programs ignore (an ignored signal stays ignored across exec, and a filter that writes to a
// closed pipe would then run on instead of ending).
class DefaultSignals {
  public:
    DefaultSignals() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
    }
    ~DefaultSignals() { ::posix_spawnattr_destroy(&attributes_); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace trv::posix
