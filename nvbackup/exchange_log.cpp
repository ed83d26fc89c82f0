/*
 * Formats the exchange log's lines and appends them to its file. Open writes a start line with the
 * date and time, and Line stamps each entry with the time of day. Both go through write, and Line
 * does nothing until an Open has succeeded.
 */
#include "nvbackup/exchange_log.h"

#include <cstdio>

namespace nvbackup {
namespace {

// Always eight characters, such as "14:03:07", directly followed by the logged bytes.
std::string timeOfDay(const platform::LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

// Day, month and four-digit year separated by dots, then the time of day.
std::string dateAndTime(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
    return text;
}

}  // namespace

void ExchangeLog::Open(const std::string& path) {
    // A second Open keeps the first file and does not repeat the start line.
    if (file_) {
        return;
    }
    auto opened = files_.openForAppend(path);
    if (!opened) {
        return;
    }
    file_ = std::move(opened.value());
    write("------ Запуск версия 2.1.38 ---- " + dateAndTime(clock_.now()) +
          " ----------------\r\n");
}

void ExchangeLog::Line(std::string_view bytes) {
    if (!file_) {
        return;
    }
    std::string line = timeOfDay(clock_.now());
    line += bytes;
    line += "\r\n";
    write(line);
}

// The result is dropped, and file_ must be set; both callers ensure that.
void ExchangeLog::write(std::string_view bytes) {
    (void)file_->write(bytes);
}

}  // namespace nvbackup
