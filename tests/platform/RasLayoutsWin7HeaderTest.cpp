// RASDIALPARAMSA as the headers declare it for Windows 7 and later (the headers' default):
// the newest form the agent dials with, followed by dwIfIndex.
#include <windows.h>
// After windows.h, which it builds on:
#include <ras.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/RasStructures.h"

static_assert(_WIN32_WINNT >= 0x0601, "compiled for a system before Windows 7");

namespace trv::ras {
namespace {

using DialParamsA = RASDIALPARAMSA;

TEST(RasLayoutsMatchSystemHeader, Windows7DialParamsAppendTheInterfaceIndex) {
    const DialParamsLayout& newest = kDialParamsLayouts[0];
    EXPECT_EQ(offsetof(DialParamsA, dwIfIndex), newest.size);
    EXPECT_EQ(sizeof(DialParamsA), newest.size + sizeof(DWORD));
    EXPECT_EQ(offsetof(DialParamsA, dwCallbackId), newest.callbackId->offset);
    EXPECT_EQ(sizeof(DialParamsA::dwCallbackId), newest.callbackId->width);
}

}  // namespace
}  // namespace trv::ras
