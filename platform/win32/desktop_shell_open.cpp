// Win32Processes::openAsDesktopUser: a web page opened by the desktop's shell, so that the browser
// runs as the signed-in user and not with the elevated installer's rights.
#include <windows.h>
// After windows.h:
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include <memory>

#include "platform/win32/com_scope.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_processes.h"

namespace platform {

namespace {

using win32::ComRef;

Status fromHresult(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
        return failure(HRESULT_CODE(result));
    }
    return failure(static_cast<uint32_t>(result));
}

// A VARIANT that is cleared once.
struct Variant {
    Variant() { VariantInit(&value); }
    explicit Variant(const std::wstring& text) : Variant() {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text.c_str());
    }
    explicit Variant(LONG number) : Variant() {
        value.vt = VT_I4;
        value.lVal = number;
    }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT value;
};

DWORD windowProcess(HWND window) {
    DWORD process = 0;
    return GetWindowThreadProcessId(window, &process) != 0 ? process : 0;
}

// The shell dispatch of the desktop window's view, the shell window's process's own: what
// Explorer runs for the signed-in user.
Status desktopDispatch(DWORD shellProcess, ComRef<IShellDispatch2>& dispatch) {
    ComRef<IShellWindows> windows;
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IShellWindows, windows.putVoid());
    if (FAILED(result)) {
        return fromHresult(result);
    }
    Variant none;
    long desktopWindow = 0;
    ComRef<IDispatch> desktop;
    result = windows->FindWindowSW(&none.value, &none.value, SWC_DESKTOP, &desktopWindow,
                                   SWFO_NEEDDISPATCH, desktop.put());
    if (FAILED(result)) {
        return fromHresult(result);
    }
    if (result != S_OK || !desktop) {
        return failure(err::kNotFound);
    }
    // Any program may register shell windows; the desktop's must be the shell window's process.
    if (windowProcess(reinterpret_cast<HWND>(static_cast<LONG_PTR>(desktopWindow))) !=
        shellProcess) {
        return failure(err::kAccessDenied);
    }
    ComRef<IServiceProvider> services;
    ComRef<IShellBrowser> browser;
    ComRef<IShellView> view;
    ComRef<IDispatch> background;
    ComRef<IShellFolderViewDual> folderView;
    ComRef<IDispatch> application;
    if (FAILED(result = desktop->QueryInterface(IID_IServiceProvider, services.putVoid())) ||
        FAILED(result = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                               browser.putVoid())) ||
        FAILED(result = browser->QueryActiveShellView(view.put())) ||
        FAILED(result =
                   view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())) ||
        FAILED(result =
                   background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())) ||
        FAILED(result = folderView->get_Application(application.put())) ||
        FAILED(result = application->QueryInterface(IID_IShellDispatch2, dispatch.putVoid()))) {
        return fromHresult(result);
    }
    return ok();
}

}  // namespace

Status Win32Processes::openAsDesktopUser(const std::string& address) {
    // The desktop's shell is the shell window's process. There is none under a service or in a
    // session without a desktop; then nothing is opened, as this process opens no page itself.
    HWND shellWindow = GetShellWindow();
    const DWORD shellProcess = shellWindow != nullptr ? windowProcess(shellWindow) : 0;
    if (shellProcess == 0) {
        return failure(err::kNotFound);
    }
    win32::ComScope com;
    ComRef<IShellDispatch2> dispatch;
    if (Status found = desktopDispatch(shellProcess, dispatch); !found) {
        return found;
    }
    const std::unique_ptr<OLECHAR, decltype(&SysFreeString)> file(
        SysAllocString(win32::toWide(address).c_str()), &SysFreeString);
    if (!file) {
        return failure(err::kNotEnoughMemory);
    }
    const Variant arguments(std::wstring{});
    const Variant folder(std::wstring{});
    const Variant verb(std::wstring(L"open"));
    const Variant show(static_cast<LONG>(SW_SHOWNORMAL));
    const HRESULT result =
        dispatch->ShellExecute(file.get(), arguments.value, folder.value, verb.value, show.value);
    return SUCCEEDED(result) ? ok() : fromHresult(result);
}

}  // namespace platform
