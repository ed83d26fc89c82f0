/*
 * Writes timestamped entries to an append-only log file through the platform's file, clock and
 * text services. Each write takes the mutex, checks that a stream is open and builds the entry in
 * UTF-8. The entry is converted to the chosen code page by encode just before writing. Lines and
 * banners go out in one write through writeEntry, while raw bytes go out in three writes. Nothing
 * is written until open succeeds, and nothing after close.
 */
#include "installer/logging/log_file.h"

#include <cstdio>

namespace {

std::string twoDigits(int value) {
    char buffer[8];
    // For example, 7 gives "07" and 12 gives "12".
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string clockText(const platform::LocalTime& t) {
    return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

// Day 5 and month 3 give "05.03." followed by the four-digit year.
std::string dateText(const platform::LocalTime& t) {
    char year[8];
    std::snprintf(year, sizeof year, "%04d", t.year);
    return twoDigits(t.day) + "." + twoDigits(t.month) + "." + year;
}

}  // namespace

TLogFile::TLogFile(platform::Files& files, platform::Clock& clock, platform::Text& text)
    : files_(files), clock_(clock), text_(text) {}

bool TLogFile::open(const std::string& path, std::optional<platform::CodePage> encoding) {
    std::lock_guard lock(mutex_);
    // The old stream is released first, so a failed open leaves the log closed rather than still
    // writing to the previous file.
    stream_.reset();
    auto opened = files_.openForAppend(path);
    if (!opened) {
        return false;
    }
    stream_ = std::move(opened.value());
    encoding_ = encoding.value_or(platform::CodePage::Utf8);
    return true;
}

void TLogFile::close() {
    std::lock_guard lock(mutex_);
    stream_.reset();
}

bool TLogFile::isOpen() const {
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

void TLogFile::writeLine(const std::string& text) {
    writeLineAt(text, std::nullopt);
}

void TLogFile::writeLine(const std::string& text, const platform::LocalTime& at) {
    writeLineAt(text, at);
}

void TLogFile::writeBytes(const std::string& data, std::optional<platform::CodePage> encoding) {
    writeBytesAt(data, encoding, std::nullopt);
}

void TLogFile::writeBytes(const std::string& data, std::optional<platform::CodePage> encoding,
                          const platform::LocalTime& at) {
    writeBytesAt(data, encoding, at);
}

void TLogFile::writeLineAt(const std::string& text, std::optional<platform::LocalTime> at) {
    // An empty text returns before the lock is taken.
    if (text.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (stream_) {
        writeEntry(timePrefix(at) + text + "\r\n");
    }
}

void TLogFile::writeBytesAt(const std::string& data, std::optional<platform::CodePage> encoding,
                            std::optional<platform::LocalTime> at) {
    if (data.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return;
    }
    std::string body;
    if (encoding) {
        std::string shown;
        static const char* const kHex = "0123456789ABCDEF";
        for (unsigned char byte : data) {
            // Control bytes become bracketed hex, for example 0x0D becomes "[0D]"; bytes from 0x20
            // up, including those above 0x7F, are kept and read as text in the given encoding.
            if (byte < 0x20) {
                shown += '[';
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0x0F];
                shown += ']';
            } else {
                shown += static_cast<char>(byte);
            }
        }
        // A conversion that fails loses the entry, like a failed write.
        auto decoded = text_.toUtf8(shown, *encoding);
        // The shown text is decoded from the given encoding to UTF-8, then encoded into the log's
        // own code page; a failed decode passes its status on, so the entry is dropped.
        auto encoded = decoded ? encode(*decoded) : decoded.status();
        if (!encoded) {
            return;
        }
        body = std::move(*encoded);
    } else {
        // Without an encoding, the bytes are written exactly as given, with no conversion to the
        // log's code page.
        body = data;
    }
    // Three writes, as the entry is traced piece by piece; a failed piece drops the rest.
    auto prefix = encode(timePrefix(at));
    // The short-circuit order means nothing follows a prefix that failed to encode or write, and
    // no line end follows a failed body.
    if (!prefix || !stream_->write(*prefix).ok() || !stream_->write(body).ok()) {
        return;
    }
    if (auto lineEnd = encode("\r\n")) {
        // A log that cannot be written has nowhere to say so.
        (void)stream_->write(*lineEnd);
    }
}

void TLogFile::writeOpeningBanner() {
    std::lock_guard lock(mutex_);
    if (stream_) {
        // The opening banner carries the date and the time; the closing banner carries only the
        // time.
        const auto now = clock_.now();
        writeEntry("\r\n--- " + dateText(now) + " " + clockText(now) +
                   " START APPLICATION ---\r\n\r\n");
    }
}

void TLogFile::writeClosingBanner() {
    std::lock_guard lock(mutex_);
    if (stream_) {
        writeEntry("\r\n--- " + clockText(clock_.now()) + " CLOSE APPLICATION ---\r\n");
    }
}

void TLogFile::writeEntry(const std::string& utf8) {
    // A failed conversion or write loses this entry only; the program goes on.
    if (auto bytes = encode(utf8)) {
        (void)stream_->write(*bytes);
    }
}

std::string TLogFile::timePrefix(std::optional<platform::LocalTime> at) {
    // A time of 9:05:03 gives "09:05:03: ".
    return clockText(at ? *at : clock_.now()) + ": ";
}

platform::Result<std::string> TLogFile::encode(const std::string& utf8) {
    // UTF-8 logs skip the text service, so conversion can never fail for them.
    if (encoding_ == platform::CodePage::Utf8) {
        return utf8;
    }
    return text_.fromUtf8(utf8, encoding_);
}
