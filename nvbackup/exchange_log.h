#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace nvbackup {

// The link's exchange log: one line per event, each starting with the time of day. Lines go
// to the file at once; file errors are ignored, so logging never fails an exchange.
class ExchangeLog {
public:
    ExchangeLog(platform::Files& files, platform::Clock& clock) : files_(files), clock_(clock) {}

    // Opens the file for appending (creating it) unless it is open already, and writes the
    // start line with the date and time.
    void Open(const std::string& path);
    void Close() { file_.reset(); }
    bool IsOpen() const { return file_ != nullptr; }

    // The time of day, then the bytes as they are ("14:03:07->..." for a sent frame).
    void Line(std::string_view bytes);

private:
    void write(std::string_view bytes);

    platform::Files& files_;
    platform::Clock& clock_;
    std::unique_ptr<platform::AppendFile> file_;
};

}  // namespace nvbackup
