/*
 * Builds one-line JSON records. RunnerEvent collects its members as ready JSON text, each call
 * appending a comma, the quoted name, a colon and the value. RunnerEventLog::write wraps that text
 * in an object that starts with the milliseconds since the log was opened and the event name.
 * Every string goes through jsonQuoted. Each line is formatted, written and flushed under the
 * mutex, so lines from several threads never interleave.
 */
#include "emulator/runner_event_log.h"

namespace emulator {

std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes from 0x80 up out of the control-character test, so
    // UTF-8 passes through unescaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void RunnerEvent::key(const std::string& name) {
    // The leading comma lets members() follow the "event" value directly; a name given twice is
    // written twice.
    members_ += ',';
    members_ += jsonQuoted(name);
    members_ += ':';
}

RunnerEvent& RunnerEvent::text(const std::string& name, const std::string& value) {
    key(name);
    members_ += jsonQuoted(value);
    return *this;
}

RunnerEvent& RunnerEvent::number(const std::string& name, uint64_t value) {
    key(name);
    members_ += std::to_string(value);
    return *this;
}

RunnerEvent& RunnerEvent::list(const std::string& name, const std::vector<std::string>& values) {
    key(name);
    members_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) {
            members_ += ',';
        }
        members_ += jsonQuoted(values[i]);
    }
    members_ += ']';
    return *this;
}

std::unique_ptr<RunnerEventLog> RunnerEventLog::open(const std::string& path,
                                                     platform::Clock& clock) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<RunnerEventLog>(new RunnerEventLog(file, clock));
}

// startMs_ is taken as the log opens, so "ms" counts from then.
RunnerEventLog::RunnerEventLog(std::FILE* file, platform::Clock& clock)
    : file_(file), clock_(clock), startMs_(clock.monotonicMs()) {}

RunnerEventLog::~RunnerEventLog() {
    std::fclose(file_);
}

void RunnerEventLog::write(const RunnerEvent& event) {
    std::lock_guard lock(mutex_);
    std::string line = "{\"ms\":";
    // The name comes after "ms", so an event's own members can never come first.
    line += std::to_string(clock_.monotonicMs() - startMs_);
    line += ",\"event\":";
    line += jsonQuoted(event.name());
    line += event.members();
    line += "}\n";
    std::fputs(line.c_str(), file_);
    // Flushing each line puts it in the file before write returns, for scripts that follow the
    // file.
    std::fflush(file_);
}

}  // namespace emulator
