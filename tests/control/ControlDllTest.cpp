// The progress-bar control DLL as the installer registers it (regsvr32) and as a program
// then creates it through COM: the class is really registered, and really gone afterwards.

#include <windows.h>
// After windows.h, which they build on:
#include <commctrl.h>
#include <objbase.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "control/ZorProgressBar.h"
#include "win32/ZorPBInterface.h"

namespace trv::test {
namespace {

std::wstring SystemTool(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

// Runs regsvr32 on `dll` with the given switches, as the installer does, and waits; with
// `token`, as the user that token stands for.
DWORD RunRegsvr32(const std::wstring& switches, const std::wstring& dll, HANDLE token = nullptr) {
    std::wstring line =
        L"\"" + SystemTool(L"regsvr32.exe") + L"\" " + switches + L" \"" + dll + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = token
                             ? CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr,
                                                    FALSE, 0, nullptr, nullptr, &startup, &process)
                             : CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                                              nullptr, nullptr, &startup, &process);
    if (!started) {
        ADD_FAILURE() << "regsvr32 does not start: " << GetLastError();
        return ~DWORD{0};
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = ~DWORD{0};
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A text value of a key under Software\Classes of the given hives.
std::optional<std::wstring> ClassesText(const std::wstring& key, const wchar_t* name = nullptr,
                                        std::initializer_list<HKEY> roots = {HKEY_CURRENT_USER,
                                                                             HKEY_LOCAL_MACHINE}) {
    for (HKEY root : roots) {
        wchar_t value[1024] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(root, (L"Software\\Classes\\" + key).c_str(), name, RRF_RT_REG_SZ, nullptr,
                         value, &size) == ERROR_SUCCESS) {
            return std::wstring(value);
        }
    }
    return std::nullopt;
}

// The default value of this key is the path of the DLL that COM loads for the class; its
// ThreadingModel value names the apartment kind.
const std::wstring kServerKey = std::wstring(L"CLSID\\") + zor::kClassIdText + L"\\InprocServer32";

// The DLL copied into a folder whose name holds a blank, as an RX4 folder may.
class ControlDll : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.file("My Controls"));
        std::filesystem::copy_file(TRV_CONTROL_DLL, folder.file("My Controls/zorActiveX.ocx"));
        dll = std::filesystem::path(folder.file("My Controls/zorActiveX.ocx")).wstring();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void TearDown() override {
        // Nothing of the test stays registered in the prefix.
        RunRegsvr32(L"/u /s", dll);
        CoFreeUnusedLibrariesEx(0, 0);
        CoUninitialize();
    }

    TempFolder folder;
    std::wstring dll;
};

TEST_F(ControlDll, Regsvr32RegistersTheClassThatCOMThenCreatesAndUnregistersIt) {
    ASSERT_EQ(RunRegsvr32(L"/s", dll), 0u);
    EXPECT_EQ(ClassesText(kServerKey), dll);
    EXPECT_EQ(ClassesText(kServerKey, L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(ClassesText(std::wstring(zor::kProgId) + L"\\CLSID"), zor::kClassIdText);

    CLSID fromProgId{};
    ASSERT_EQ(CLSIDFromProgID(zor::kProgId, &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, zor::kClassId));
    zor::IZorPB* bar = nullptr;
    ASSERT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_INPROC_SERVER, zor::kBarInterfaceId,
                               reinterpret_cast<void**>(&bar)),
              S_OK);
    short value = 0;
    EXPECT_EQ(bar->get_Value(&value), E_UNEXPECTED);  // no bar on a form yet
    bar->Release();

    ASSERT_EQ(RunRegsvr32(L"/u /s", dll), 0u);
    EXPECT_EQ(ClassesText(kServerKey), std::nullopt);
    EXPECT_EQ(ClassesText(zor::kProgId), std::nullopt);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(CoCreateInstance(zor::kClassId, nullptr, CLSCTX_INPROC_SERVER, zor::kBarInterfaceId,
                               reinterpret_cast<void**>(&bar)),
              REGDB_E_CLASSNOTREG);
}

// The same user without administrator rights: the token linked to this elevated one.
HANDLE LimitedToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_ELEVATION_TYPE type{};
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const bool found = GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) &&
                       type == TokenElevationTypeFull &&
                       GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(own);
    return found ? linked.LinkedToken : nullptr;
}

TEST_F(ControlDll, AnAdministratorRegistersForTheMachineAndAnyoneElseForThemselves) {
    HANDLE limited = LimitedToken();
    if (!limited) GTEST_SKIP() << "this test must run elevated, with a linked limited token";

    ASSERT_EQ(RunRegsvr32(L"/s", dll), 0u);
    EXPECT_EQ(ClassesText(kServerKey, nullptr, {HKEY_LOCAL_MACHINE}), dll);
    EXPECT_EQ(ClassesText(kServerKey, nullptr, {HKEY_CURRENT_USER}), std::nullopt);
    ASSERT_EQ(RunRegsvr32(L"/u /s", dll), 0u);

    ASSERT_EQ(RunRegsvr32(L"/s", dll, limited), 0u);
    EXPECT_EQ(ClassesText(kServerKey, nullptr, {HKEY_CURRENT_USER}), dll);
    EXPECT_EQ(ClassesText(kServerKey, nullptr, {HKEY_LOCAL_MACHINE}), std::nullopt);
    ASSERT_EQ(RunRegsvr32(L"/u /s", dll, limited), 0u);
    EXPECT_EQ(ClassesText(kServerKey), std::nullopt);
    CloseHandle(limited);
}

TEST_F(ControlDll, PutsAProgressBarOnAFormThatKeepsItsValueWithinTheRange) {
    ASSERT_EQ(RunRegsvr32(L"/s", dll), 0u);
    zor::IZorPB* bar = nullptr;
    ASSERT_EQ(CoCreateInstance(zor::kClassId, nullptr, CLSCTX_INPROC_SERVER, zor::kBarInterfaceId,
                               reinterpret_cast<void**>(&bar)),
              S_OK);
    HWND form = CreateWindowExW(0, L"STATIC", L"form", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(form, nullptr) << "no display to create windows on";
    ASSERT_EQ(bar->CreateBar(form, 8, 32, 329, 25, 100), S_OK);
    EXPECT_EQ(bar->CreateBar(form, 8, 32, 329, 25, 101), E_UNEXPECTED);  // one bar per object

    HWND window = nullptr;
    ASSERT_EQ(bar->get_hWnd(&window), S_OK);
    ASSERT_NE(window, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    EXPECT_STREQ(className, zor::kWindowClass);
    EXPECT_EQ(GetParent(window), form);
    RECT place{};
    GetClientRect(window, &place);
    EXPECT_EQ(place.right, 329);

    struct Case {
        short set;
        short holds;
    };
    for (Case c : {Case{5, 5}, Case{100, 100}, Case{250, 100}, Case{-1, 0}, Case{42, 42}}) {
        ASSERT_EQ(bar->put_Value(c.set), S_OK);
        short value = -99;
        ASSERT_EQ(bar->get_Value(&value), S_OK);
        EXPECT_EQ(value, c.holds) << "set " << c.set;
        // The window itself is the common-controls bar and answers as one.
        EXPECT_EQ(SendMessageW(window, PBM_GETPOS, 0, 0), c.holds);
    }
    // A program that talks to the window directly cannot leave the range either.
    SendMessageW(window, PBM_SETRANGE32, 0, 1000);
    SendMessageW(window, PBM_SETPOS, 700, 0);
    EXPECT_EQ(SendMessageW(window, PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(SendMessageW(window, PBM_GETRANGE, FALSE, 0), 100);

    DestroyWindow(form);
    bar->Release();
}

template <typename Function>
Function* Exported(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}

TEST(ControlDllExports, DescribeAPercentageBarAsTheLinuxModuleDoes) {
    HMODULE module = LoadLibraryW(std::filesystem::path(TRV_CONTROL_DLL).wstring().c_str());
    ASSERT_NE(module, nullptr);
    auto info = Exported<const ZorPBClassInfo*()>(module, "zorPB_ClassInfo")();
    EXPECT_STREQ(info->className, "zorActiveX.zorPB");
    EXPECT_EQ(info->minimum, 0);
    EXPECT_EQ(info->maximum, 100);
    auto value = Exported<std::int16_t(std::int16_t)>(module, "zorPB_Value");
    EXPECT_EQ(value(-1), 0);
    EXPECT_EQ(value(32767), 100);
    auto filled = Exported<int(std::int16_t, int)>(module, "zorPB_FilledWidth");
    EXPECT_EQ(filled(50, 329), 164);
    EXPECT_EQ(filled(250, 329), 329);
    for (const char* name :
         {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"}) {
        Exported<HRESULT()>(module, name);
    }
    FreeLibrary(module);
}

}  // namespace
}  // namespace trv::test
