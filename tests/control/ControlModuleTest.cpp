// The progress-bar control module as the agent and the registration tool load it.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "control/ZorProgressBar.h"
#include "posix/ControlRegistry.h"

namespace trv::test {
namespace {

class ControlModule : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // RTLD_NOW makes a symbol that cannot be resolved fail here and not at a later call. The
        // data folder is redirected first, so that registering writes to the temporary one.
        handle = ::dlopen(TRV_CONTROL_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
    }
    void TearDown() override {
        // TearDown also runs after a failed load, when there is no handle to close.
        if (handle) ::dlclose(handle);
    }

    // The signature comes from the caller and is not checked, so it must match the module's own
    // declaration.
    template <typename Function>
    Function* entry(const char* name) {
        void* symbol = ::dlsym(handle, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Function*>(symbol);
    }

    TempFolder data;
    void* handle = nullptr;
};

TEST_F(ControlModule, DescribesAPercentageBar) {
    auto info = entry<const ZorPBClassInfo*()>("zorPB_ClassInfo")();
    EXPECT_STREQ(info->className, "zorActiveX.zorPB");
    auto value = entry<std::int16_t(std::int16_t)>("zorPB_Value");
    EXPECT_EQ(value(5), 5);
    EXPECT_EQ(value(100), 100);
    EXPECT_EQ(value(-1), 0);
    EXPECT_EQ(value(32767), 100);
    auto filled = entry<int(std::int16_t, int)>("zorPB_FilledWidth");
    // 50 percent of 329 is 164.5, and the fraction is dropped.
    EXPECT_EQ(filled(50, 329), 164);
    EXPECT_EQ(filled(100, 329), 329);
    EXPECT_EQ(filled(250, 329), 329);
    EXPECT_EQ(filled(50, 0), 0);
}

TEST_F(ControlModule, RegistersItsOwnPathUnderItsClassNameAndRemovesIt) {
    ASSERT_EQ(entry<int()>("DllRegisterServer")(), 0);
    // The module registers its path in canonical form, absolute and with symbolic links resolved,
    // so the expected path is resolved the same way.
    EXPECT_EQ(control::RegisteredModule("zorActiveX.zorPB"),
              std::filesystem::canonical(TRV_CONTROL_MODULE).string());
    ASSERT_EQ(entry<int()>("DllUnregisterServer")(), 0);
    EXPECT_EQ(control::RegisteredModule("zorActiveX.zorPB"), std::nullopt);
}

}  // namespace
}  // namespace trv::test
