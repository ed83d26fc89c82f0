#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/logging/log_file.h"
#include "platform/clock.h"
#include "platform/text.h"

// The log entries of one port's probe, held back while other ports are probed at the same time
// and written to the log together once the search comes to that port. Each entry keeps the time
// it was made, so the log tells when the probe did what, not when the search wrote it. Used by
// one thread at a time: the worker that probes the port, then the search that writes it.
class PortLog {
public:
    void line(const std::string& text, const platform::LocalTime& at) {
        entries_.push_back({text, std::nullopt, false, at});
    }
    void bytes(const std::string& data, std::optional<platform::CodePage> encoding,
               const platform::LocalTime& at) {
        entries_.push_back({data, encoding, true, at});
    }

    // Writes the entries in the order they were made, each with its own time, and forgets them.
    void writeTo(TLogFile& log) {
        for (const Entry& entry : entries_) {
            if (entry.isBytes) {
                log.writeBytes(entry.text, entry.encoding, entry.at);
            } else {
                log.writeLine(entry.text, entry.at);
            }
        }
        entries_.clear();
    }

private:
    struct Entry {
        std::string text;
        std::optional<platform::CodePage> encoding;
        bool isBytes;
        platform::LocalTime at;
    };
    std::vector<Entry> entries_;
};
