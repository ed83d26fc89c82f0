#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nvbackup {

// The program's console: text out and the window title.
class Console {
public:
    virtual ~Console() = default;
    virtual void SetTitle(const std::string& title) = 0;
    // The text as it is, no line break added.
    virtual void Write(std::string_view text) = 0;
    // The text and the system's line break.
    virtual void WriteLine(std::string_view text) = 0;
    virtual void Flush() = 0;
};

// The console of the running process (one implementation per operating system).
std::unique_ptr<Console> MakeSystemConsole();

}  // namespace nvbackup
