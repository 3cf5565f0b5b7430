#include "ClassRegistration.h"

#include <olectl.h>

#include <initializer_list>

#include "ZorPBInterface.h"

namespace zor {
namespace {

constexpr const wchar_t* kDescription = L"zorActiveX progress bar";

std::wstring ProgIdKey() {
    return std::wstring(L"Software\\Classes\\") + kProgId;
}

std::wstring ClassKey() {
    return std::wstring(L"Software\\Classes\\CLSID\\") + kClassIdText;
}

bool SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(opened, name, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS;
}

bool RemoveTree(HKEY root, const std::wstring& key) {
    // The key itself goes with its subkeys and values.
    const LSTATUS status = RegDeleteTreeW(root, key.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool RunningElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

}  // namespace

HKEY RegistrationRoot() {
    return RunningElevated() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

HRESULT RegisterBarClassKeys(const std::wstring& modulePath) {
    const HKEY root = RegistrationRoot();
    const std::wstring progId = ProgIdKey();
    const std::wstring clsid = ClassKey();
    const std::wstring server = clsid + L"\\InprocServer32";
    const bool written = SetText(root, progId, nullptr, kDescription) &&
                         SetText(root, progId + L"\\CLSID", nullptr, kClassIdText) &&
                         SetText(root, clsid, nullptr, kDescription) &&
                         SetText(root, clsid + L"\\ProgID", nullptr, kProgId) &&
                         SetText(root, server, nullptr, modulePath) &&
                         SetText(root, server, L"ThreadingModel", L"Apartment");
    if (written) return S_OK;
    RemoveBarClassKeys();
    return SELFREG_E_CLASS;
}

HRESULT RemoveBarClassKeys() {
    const HKEY root = RegistrationRoot();
    bool removed = true;
    for (const std::wstring& key : {ClassKey(), ProgIdKey()}) {
        removed = RemoveTree(root, key) && removed;
    }
    return removed ? S_OK : SELFREG_E_CLASS;
}

}  // namespace zor
