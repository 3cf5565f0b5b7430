#include "Win32Shell.h"

#include <windows.h>
// After windows.h, which they build on:
#include <oleauto.h>
#include <shellapi.h>

#include "Win32Errors.h"
#include "Win32Processes.h"
#include "Win32Text.h"
#include "platform/Failure.h"

namespace trv::win32 {
namespace {

// Keeps COM initialised on this thread for as long as it lives.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // Each successful initialisation needs its own CoUninitialize, also when COM was already
        // running on the thread; a failed one must not be balanced.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    HRESULT result_;
};

// Releases an automation object when it goes out of scope.
class Dispatch {
  public:
    Dispatch() = default;
    ~Dispatch() {
        if (object_) object_->Release();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    IDispatch** out() { return &object_; }
    IDispatch* operator->() const { return object_; }

  private:
    IDispatch* object_ = nullptr;
};

// Owns a BSTR.
class Bstr {
  public:
    explicit Bstr(const std::string& utf8) : text_(SysAllocString(Widen(utf8).c_str())) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }

  private:
    BSTR text_;
};

}  // namespace

ExecutableLookup Win32Shell::findExecutable(const std::string& documentPath) {
    wchar_t program[MAX_PATH] = {};
    HINSTANCE result = FindExecutableW(Widen(documentPath).c_str(), nullptr, program);
    auto code = static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(result));
    // FindExecutableW reports success with a value above 32; smaller values are error codes, and
    // the program name is then left empty.
    return {code, code > 32 ? Narrow(program) : std::string()};
}

void Win32Shell::open(const std::string& program, const std::string& argument) {
    std::wstring parameters = QuotedCommandLine({argument});
    // The outcome is not examined: a browser that does not start goes unnoticed.
    ShellExecuteW(nullptr, L"open", Widen(program).c_str(), parameters.c_str(), nullptr,
                  SW_SHOWNORMAL);
}

void Win32Shell::openWithBrowserAutomation(const std::string& url) {
    ComApartment apartment;
    CLSID classId{};
    Dispatch browser;
    if (FAILED(CLSIDFromProgID(L"InternetExplorer.Application", &classId)) ||
        FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(browser.out())))) {
        throw Failure(error::kCannotCreateObject, source_, "ActiveX component can't create object");
    }
    auto check = [this](HRESULT result) {
        if (FAILED(result)) {
            throw Failure(
                static_cast<std::int32_t>(result), source_,
                "Automation error: " + SystemErrorText(static_cast<std::uint32_t>(result)));
        }
    };
    auto member = [&](const wchar_t* name) {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        check(browser->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        return id;
    };

    Bstr address(url);
    VARIANT navigateArgument;
    VariantInit(&navigateArgument);
    navigateArgument.vt = VT_BSTR;
    navigateArgument.bstrVal = address.get();
    DISPPARAMS navigate{&navigateArgument, nullptr, 1, 0};
    check(browser->Invoke(member(L"Navigate"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                          &navigate, nullptr, nullptr, nullptr));

    VARIANT visible;
    VariantInit(&visible);
    visible.vt = VT_BOOL;
    visible.boolVal = VARIANT_TRUE;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS setVisible{&visible, &putId, 1, 1};
    check(browser->Invoke(member(L"Visible"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                          &setVisible, nullptr, nullptr, nullptr));
}

}  // namespace trv::win32
