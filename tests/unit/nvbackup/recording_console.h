#pragma once

#include <string>
#include <string_view>

#include "nvbackup/console.h"

namespace nvbackup_test {

// Keeps everything the program prints; a line break is "\n".
class RecordingConsole : public nvbackup::Console {
public:
    void SetTitle(const std::string& t) override { title = t; }
    void Write(std::string_view t) override { text += t; }
    void WriteLine(std::string_view t) override {
        text += t;
        text += '\n';
    }
    void Flush() override { ++flushes; }

    std::string title;
    std::string text;
    int flushes = 0;
};

}  // namespace nvbackup_test
