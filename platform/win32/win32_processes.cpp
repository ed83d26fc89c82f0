#include "platform/win32/win32_processes.h"

#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

using win32::fromWide;
using win32::lastError;
using win32::toWide;
using win32::UniqueKernelHandle;

constexpr DWORD kLongPath = 32768;

Result<std::string> fullImageName(HANDLE process) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
            path.resize(size);
            return fromWide(path);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || path.size() >= kLongPath) {
            return failure(error);
        }
        path.resize(kLongPath);
    }
}

Result<std::string> mainModuleName(HANDLE process) {
    std::wstring path(kLongPath, L'\0');
    const DWORD size =
        GetModuleFileNameExW(process, nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) {
        return lastError();
    }
    path.resize(size);
    return fromWide(path);
}

// COM for the duration of a shell call, as the shell may hand the verb to COM handlers. A thread
// that already runs COM in another mode keeps it.
class ComScope {
public:
    ComScope()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

// The environment block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: each entry and its
// terminating zero, then one more zero (two in all for an empty environment).
std::wstring environmentBlock(const std::vector<std::string>& entries) {
    std::wstring block;
    for (const std::string& entry : entries) {
        block += toWide(entry);
        block.push_back(L'\0');
    }
    if (block.empty()) {
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace

Result<std::vector<ProcessEntry>> Win32Processes::snapshot() {
    UniqueKernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) {
        return lastError();
    }
    std::vector<ProcessEntry> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snap.get(), &entry)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) {
            return entries;
        }
        return failure(error);
    }
    do {
        entries.push_back({static_cast<uint32_t>(entry.th32ProcessID), fromWide(entry.szExeFile)});
        entry.dwSize = sizeof(entry);
    } while (Process32NextW(snap.get(), &entry));
    return entries;
}

Result<std::string> Win32Processes::imagePath(uint32_t pid) {
    UniqueKernelHandle limited(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (limited) {
        auto name = fullImageName(limited.get());
        if (name) {
            return name;
        }
    }
    // Older systems and some protected processes answer only the module query.
    UniqueKernelHandle full(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!full) {
        return lastError();
    }
    return mainModuleName(full.get());
}

Status Win32Processes::terminate(uint32_t pid, uint32_t exitCode) {
    UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process) {
        return lastError();
    }
    if (!TerminateProcess(process.get(), exitCode)) {
        return lastError();
    }
    return ok();
}

Result<ProcessOutcome> Win32Processes::create(const ProcessLaunch& launch) {
    const std::wstring application = toWide(launch.application);
    // CreateProcessW may write into the command line, so it gets its own terminated copy.
    std::wstring commandLine = toWide(launch.commandLine);
    commandLine.push_back(L'\0');
    const std::wstring directory = toWide(launch.workingDirectory);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    DWORD flags = NORMAL_PRIORITY_CLASS;
    std::wstring environment;
    if (launch.environment) {
        environment = environmentBlock(*launch.environment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    if (launch.hidden) {
        // CREATE_NO_WINDOW only keeps a console away; a GUI program shows its window unless the
        // start-up information asks it to stay hidden.
        flags |= CREATE_NO_WINDOW;
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(),
                        nullptr, nullptr, FALSE, flags,
                        launch.environment ? environment.data() : nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        return lastError();
    }
    UniqueKernelHandle process(info.hProcess);
    UniqueKernelHandle thread(info.hThread);

    ProcessOutcome outcome;
    outcome.pid = info.dwProcessId;
    const DWORD waitMs = launch.waitMs ? *launch.waitMs : INFINITE;
    const DWORD waited = WaitForSingleObject(process.get(), waitMs);
    if (waited == WAIT_TIMEOUT) {
        return outcome;
    }
    if (waited != WAIT_OBJECT_0) {
        return lastError();
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return lastError();
    }
    outcome.exited = true;
    outcome.exitCode = code;
    return outcome;
}

Status Win32Processes::shellOpen(const std::string& file, const std::string& parameters,
                                 const std::string& verb, bool shown) {
    const std::wstring wfile = toWide(file);
    const std::wstring wparameters = toWide(parameters);
    const std::wstring wverb = toWide(verb);
    ComScope com;

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the installer launches the agent right before it exits; the launch must be done by
    // then. NO_UI: failures come back as codes, never as a message box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = wverb.empty() ? nullptr : wverb.c_str();
    info.lpFile = wfile.c_str();
    info.lpParameters = wparameters.empty() ? nullptr : wparameters.c_str();
    info.nShow = shown ? SW_SHOWNORMAL : SW_HIDE;
    SetLastError(ERROR_SUCCESS);
    if (ShellExecuteExW(&info)) {
        return ok();
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SUCCESS) {
        return failure(error);
    }
    // Codes up to 32 from the shell; most (2, 3, 5, 8) are Windows error numbers as they are.
    const auto code = static_cast<uint32_t>(reinterpret_cast<INT_PTR>(info.hInstApp));
    return failure(code == 0 ? err::kNotEnoughMemory : code);
}

}  // namespace platform
