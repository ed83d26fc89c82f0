// The console on POSIX systems: standard output as UTF-8.
#include <cstdio>

#include "nvbackup/console.h"

namespace nvbackup {
namespace {

class PosixConsole : public Console {
public:
    // A terminal title would need escape sequences that end up in redirected output; the
    // title is a Windows console feature only.
    void SetTitle(const std::string&) override {}
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void WriteLine(std::string_view text) override {
        Write(text);
        std::fputc('\n', stdout);
    }
    void Flush() override { std::fflush(stdout); }
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() {
    return std::make_unique<PosixConsole>();
}

}  // namespace nvbackup
