// The Windows console: UTF-16 to a console window, the console's code page when redirected.
#include <windows.h>

#include "nvbackup/console.h"
#include "platform/win32/wide.h"

namespace nvbackup {
namespace {

class Win32Console : public Console {
public:
    Win32Console() : out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        DWORD mode = 0;
        isConsole_ = out_ != INVALID_HANDLE_VALUE && out_ != nullptr && GetConsoleMode(out_, &mode);
    }

    void SetTitle(const std::string& title) override {
        SetConsoleTitleW(platform::win32::toWide(title).c_str());
    }

    void Write(std::string_view text) override {
        if (text.empty() || out_ == INVALID_HANDLE_VALUE || out_ == nullptr) {
            return;
        }
        const std::wstring wide = platform::win32::toWide(text);
        DWORD done = 0;
        if (isConsole_) {
            WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
            return;
        }
        // Redirected: the bytes a console would show, in its output code page.
        UINT codePage = GetConsoleOutputCP();
        if (codePage == 0) {
            codePage = GetOEMCP();
        }
        const int size = WideCharToMultiByte(
            codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            return;
        }
        std::string bytes(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                            size, nullptr, nullptr);
        WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    }

    void WriteLine(std::string_view text) override {
        Write(text);
        Write("\r\n");
    }

    // Every write goes straight to the handle; nothing is held back.
    void Flush() override {}

private:
    HANDLE out_;
    bool isConsole_ = false;
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() {
    return std::make_unique<Win32Console>();
}

}  // namespace nvbackup
