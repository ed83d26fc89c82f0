#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace emulator {

// One event of the runner's record: a JSON object whose first members are "ms" (milliseconds
// since the record was opened) and "event", then the members added here, in order.
class RunnerEvent {
public:
    explicit RunnerEvent(std::string name) : name_(std::move(name)) {}

    RunnerEvent& text(const std::string& name, const std::string& value);
    RunnerEvent& number(const std::string& name, uint64_t value);
    RunnerEvent& list(const std::string& name, const std::vector<std::string>& values);

    const std::string& name() const { return name_; }
    // The members after "event", each with its leading comma.
    const std::string& members() const { return members_; }

private:
    void key(const std::string& name);

    std::string name_;
    std::string members_;
};

// A JSON string literal of text: quotes, backslash and control characters escaped; other bytes
// (UTF-8) as they are.
std::string jsonQuoted(const std::string& text);

// The runner's record of what crossed the line, for scripts that check a run from outside: one
// JSON object a line, written and flushed as each event happens. Thread-safe.
class RunnerEventLog {
public:
    // Creates (truncates) path; none when it cannot be opened.
    static std::unique_ptr<RunnerEventLog> open(const std::string& path, platform::Clock& clock);
    ~RunnerEventLog();
    RunnerEventLog(const RunnerEventLog&) = delete;
    RunnerEventLog& operator=(const RunnerEventLog&) = delete;

    void write(const RunnerEvent& event);

private:
    RunnerEventLog(std::FILE* file, platform::Clock& clock);

    std::mutex mutex_;
    std::FILE* file_;
    platform::Clock& clock_;
    uint64_t startMs_;
};

}  // namespace emulator
