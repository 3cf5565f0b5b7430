/*
 * Provides the COM side of the progress bar: a class factory that makes Bar objects, each of which
 * creates and drives a child window. GetBarClassObject hands out the factory, CreateInstance gives
 * a Bar without a window, and CreateBar must succeed before the value can be read or set. The
 * object lives by its reference count, while the window belongs to its parent and may go before or
 * after it. A shared count of objects and locks, together with the live windows, tells whether the
 * module is in use.
 */
#include "BarObject.h"

#include <commctrl.h>

#include <new>

#include "BarWindow.h"
#include "ZorPBInterface.h"
#include "control/ZorPBModel.h"

namespace zor {
namespace {

long objectsAndLocks = 0;

// One bar on a form: the window lives with its parent; the object only reaches it.
class Bar final : public IZorPB {
  public:
    explicit Bar(HINSTANCE module) : module_(module) { InterlockedIncrement(&objectsAndLocks); }
    ~Bar() { InterlockedDecrement(&objectsAndLocks); }
    Bar(const Bar&) = delete;
    Bar& operator=(const Bar&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, kBarInterfaceId)) {
            *object = static_cast<IZorPB*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object may be gone by the return.
        const long left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE CreateBar(HWND parent, int left, int top, int width, int height,
                                        int childId) override {
        // The handle stays set after the parent has destroyed the window, so IsWindow decides; a
        // bar whose window is gone may create another.
        if (window_ && IsWindow(window_)) return E_UNEXPECTED;
        if (!parent || !IsWindow(parent)) return E_INVALIDARG;
        if (!RegisterBarClass(module_)) return HRESULT_FROM_WIN32(GetLastError());
        window_ = CreateWindowExW(
            0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, left, top, width, height,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId)), module_, nullptr);
        return window_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT STDMETHODCALLTYPE get_hWnd(HWND* window) override {
        if (!window) return E_POINTER;
        *window = window_ && IsWindow(window_) ? window_ : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(short* value) override {
        if (!value) return E_POINTER;
        if (!window_ || !IsWindow(window_)) return E_UNEXPECTED;
        *value = static_cast<short>(SendMessageW(window_, PBM_GETPOS, 0, 0));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Value(short value) override {
        if (!window_ || !IsWindow(window_)) return E_UNEXPECTED;
        // The value is clamped before it is sent: 150 sets 100 and -5 sets 0.
        SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(BarValue(value)), 0);
        return S_OK;
    }

  private:
    HINSTANCE module_;
    HWND window_ = nullptr;
    // Starts at 1 for the creator, who must call Release once.
    long references_ = 1;
};

class BarFactory final : public IClassFactory {
  public:
    explicit BarFactory(HINSTANCE module) : module_(module) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The class object is static: it lives as long as the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId,
                                             void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* bar = new (std::nothrow) Bar(module_);
        if (!bar) return E_OUTOFMEMORY;
        HRESULT result = bar->QueryInterface(interfaceId, object);
        // Gives back the creator's reference: after a successful query the count falls from 2 to
        // 1, the caller's own; after a failed one it falls to 0 and the bar is deleted.
        bar->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Locks share the counter with the objects, so a lock without its matching unlock keeps
        // the module in use.
        if (lock) {
            InterlockedIncrement(&objectsAndLocks);
        } else {
            InterlockedDecrement(&objectsAndLocks);
        }
        return S_OK;
    }

  private:
    HINSTANCE module_;
};

}  // namespace

bool ModuleInUse() {
    // Releasing a Bar leaves its window standing, so the object count alone could reach 0 too
    // early.
    return objectsAndLocks > 0 || LiveBars() > 0;
}

HRESULT GetBarClassObject(HINSTANCE module, REFIID interfaceId, void** object) {
    // Built on the first call and kept; the module given in later calls is not used.
    static BarFactory factory(module);
    return factory.QueryInterface(interfaceId, object);
}

}  // namespace zor
