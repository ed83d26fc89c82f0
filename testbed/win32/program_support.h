#pragma once

// What the stand-in programs share: their own folder, their arguments and a message on the
// console they were started from.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_system.h"

namespace testbed {

// The folder of the running program, without a trailing '\'.
inline std::string programFolder() {
    std::wstring path(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    const size_t slash = path.find_last_of(L'\\');
    return platform::win32::fromWide(slash == std::wstring::npos ? path : path.substr(0, slash));
}

// The arguments after the program's own path.
inline std::vector<std::string> programArguments() {
    std::vector<std::string> args = platform::Win32System().commandLineArgs();
    if (!args.empty()) {
        args.erase(args.begin());
    }
    return args;
}

// One line on the standard error stream, "<program>: <text>".
inline void complain(const char* program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::fflush(stderr);
}

// A Windows error code as text for a message: its number and the system's wording.
inline std::string errorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = "error " + std::to_string(code);
    if (length > 0 && buffer != nullptr) {
        std::wstring wording(buffer, length);
        while (!wording.empty() && (wording.back() == L'\n' || wording.back() == L'\r' ||
                                    wording.back() == L' ' || wording.back() == L'.')) {
            wording.pop_back();
        }
        text += " (" + platform::win32::fromWide(wording) + ")";
    }
    LocalFree(buffer);
    return text;
}

}  // namespace testbed
