#include "installer/logging/log_file.h"

#include <cstdio>

namespace {

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string clockText(const platform::LocalTime& t) {
    return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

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
    if (text.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (stream_) {
        writeEntry(timePrefix() + text + "\r\n");
    }
}

void TLogFile::writeBytes(const std::string& data, std::optional<platform::CodePage> encoding) {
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
            if (byte < 0x20) {
                shown += '[';
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0x0F];
                shown += ']';
            } else {
                shown += static_cast<char>(byte);
            }
        }
        body = encode(text_.toUtf8(shown, *encoding));
    } else {
        body = data;
    }
    // Three writes, as the entry is traced piece by piece; a failed piece drops the rest.
    if (!stream_->write(encode(timePrefix())).ok() || !stream_->write(body).ok()) {
        return;
    }
    stream_->write(encode("\r\n"));
}

void TLogFile::writeOpeningBanner() {
    std::lock_guard lock(mutex_);
    if (stream_) {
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
    // A failed write loses this entry only; the program goes on.
    stream_->write(encode(utf8));
}

std::string TLogFile::timePrefix() {
    return clockText(clock_.now()) + ": ";
}

std::string TLogFile::encode(const std::string& utf8) {
    if (encoding_ == platform::CodePage::Utf8) {
        return utf8;
    }
    return text_.fromUtf8(utf8, encoding_);
}
