#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/ProfileService.h"
#include "platform/SecretProtection.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodec.h"
#include "platform/WindowToolkit.h"

namespace trv {

// The platform services a program reaches the OS through. `main` builds the backends and
// hands this bundle down by reference; tests build it from fakes.
struct Platform {
    FileSystem& files;
    ProfileService& profile;
    Processes& processes;
    Clock& clock;
    SystemInfo& system;
    Shell& shell;
    WindowToolkit& windows;
    TextCodec& codec;
    const SecretProtection& secrets;
};

}  // namespace trv
