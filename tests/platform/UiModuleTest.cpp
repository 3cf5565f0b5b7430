// The Qt windows come from a module of their own that a program loads when it first opens
// windows: Qt is not loaded before, and a windowed platform finds the module and runs on it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "headless/HeadlessWindows.h"
#include "program/ProgramPlatform.h"

namespace trv::test {
namespace {

bool Loaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

TEST(UiModule, QtIsLoadedOnlyWhenAProgramOpensItsWindows) {
    EXPECT_FALSE(Loaded("libQt6Widgets.so.6"));

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // windows without a display
    ::unsetenv("TRV_UI");
    char programPath[] = "platform_ui_module_test";
    std::ostringstream transcript;
    ProgramPlatform program(programPath, "Parcelon", transcript);

    EXPECT_TRUE(Loaded("libQt6Widgets.so.6"));
    EXPECT_EQ(dynamic_cast<headless::HeadlessWindows*>(&program.platform().windows), nullptr);
}

}  // namespace
}  // namespace trv::test
