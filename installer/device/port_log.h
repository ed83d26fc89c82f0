#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/logging/log_file.h"
#include "platform/text.h"

// The log entries of one port's probe, held back while other ports are probed at the same time
// and written to the log together once the search comes to that port. Used by one thread at a
// time: the worker that probes the port, then the search that writes it.
class PortLog {
public:
    void line(const std::string& text) { entries_.push_back({text, std::nullopt, false}); }
    void bytes(const std::string& data, std::optional<platform::CodePage> encoding) {
        entries_.push_back({data, encoding, true});
    }

    // Writes the entries in the order they were made and forgets them.
    void writeTo(TLogFile& log) {
        for (const Entry& entry : entries_) {
            if (entry.isBytes) {
                log.writeBytes(entry.text, entry.encoding);
            } else {
                log.writeLine(entry.text);
            }
        }
        entries_.clear();
    }

private:
    struct Entry {
        std::string text;
        std::optional<platform::CodePage> encoding;
        bool isBytes;
    };
    std::vector<Entry> entries_;
};
