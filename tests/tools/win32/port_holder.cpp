// Holds a serial port as another program of the cash desk does, and shows that the world it runs
// in refuses what Windows refuses: a COM port opened without sharing is the holder's alone.
//
//   port_holder --probe COMn   opens COMn; a second open from this process and one from a child
//                              process must fail with ERROR_ACCESS_DENIED; once the first handle
//                              is closed, the port must open again. Prints one line that ends in
//                              PASS or FAIL; exit status 0 or 1.
//   port_holder --hold COMn [--ready FILE]
//                              opens COMn and keeps it until the process is ended; FILE is written
//                              once the port is open. Exit status 1 when it cannot open the port.
//   port_holder --open COMn    the probe's child: opens COMn once; its exit status is 0 when it
//                              opened, otherwise the Windows error.
//
// The opens are the serial port's: reading and writing, no sharing, an existing device only.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The Windows error of opening the port (0: it opened), and the handle when it did.
struct Opened {
    DWORD error = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

Opened openPort(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\" + name;
    Opened opened;
    opened.handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    opened.error = opened.handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return opened;
}

void closePort(Opened& opened) {
    if (opened.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(opened.handle);
        opened.handle = INVALID_HANDLE_VALUE;
    }
}

// The exit status of this program run again with "--open name": the child's Windows error.
DWORD openFromChild(const std::wstring& name) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return GetLastError();
    }
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --open " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        return GetLastError();
    }
    WaitForSingleObject(child.hProcess, 60000);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status;
}

const char* errorName(DWORD error) {
    switch (error) {
        case 0:
            return "opened";
        case ERROR_ACCESS_DENIED:
            return "ERROR_ACCESS_DENIED";
        case ERROR_FILE_NOT_FOUND:
            return "ERROR_FILE_NOT_FOUND";
        case STILL_ACTIVE:
            return "no end within 60 s";
        default:
            return "another error";
    }
}

int probe(const std::wstring& name) {
    const std::string port(name.begin(), name.end());
    Opened first = openPort(name);
    if (first.error != 0) {
        std::printf("port exclusivity on %s: FAIL: the first open failed with error %lu (%s)\n",
                    port.c_str(), first.error, errorName(first.error));
        return 1;
    }
    Opened second = openPort(name);
    const DWORD secondError = second.error;
    closePort(second);
    const DWORD childError = openFromChild(name);
    closePort(first);
    Opened again = openPort(name);
    const DWORD againError = again.error;
    closePort(again);
    const bool pass =
        secondError == ERROR_ACCESS_DENIED && childError == ERROR_ACCESS_DENIED && againError == 0;
    std::printf(
        "port exclusivity on %s: first open ok; second open in the process: %lu (%s); from "
        "another process: %lu (%s); after the close: %lu (%s): %s\n",
        port.c_str(), secondError, errorName(secondError), childError, errorName(childError),
        againError, errorName(againError), pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

int hold(const std::wstring& name, const std::wstring& ready) {
    Opened held = openPort(name);
    if (held.error != 0) {
        std::fprintf(stderr, "port_holder: cannot open %ls: error %lu\n", name.c_str(), held.error);
        return 1;
    }
    if (!ready.empty()) {
        HANDLE file = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "port_holder: cannot write %ls: error %lu\n", ready.c_str(),
                         GetLastError());
            return 1;
        }
        CloseHandle(file);
    }
    std::printf("port_holder: holding %ls\n", name.c_str());
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: port_holder --probe COMn | --hold COMn [--ready FILE] | --open COMn\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::wstring mode = argv[1];
    const std::wstring name = argv[2];
    if (mode == L"--probe" && argc == 3) {
        return probe(name);
    }
    if (mode == L"--open" && argc == 3) {
        Opened opened = openPort(name);
        closePort(opened);
        return static_cast<int>(opened.error);
    }
    if (mode == L"--hold" && argc == 3) {
        return hold(name, {});
    }
    if (mode == L"--hold" && argc == 5 && std::wstring(argv[3]) == L"--ready") {
        return hold(name, argv[4]);
    }
    return usage();
}
