#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

// The installer's log: one plain-text file, appended to, one "hh:nn:ss: " entry per write.
// Every entry reaches the operating system at once. Writes from several threads are serialised, so
// entries never interleave. When the file cannot be opened, or a write fails, the entry is dropped
// silently: the log must never stop the program.
class TLogFile {
public:
    TLogFile(platform::Files& files, platform::Clock& clock, platform::Text& text);

    // Closes a file already open, then opens (creating if missing) the file for appending and
    // keeps it open until close. Lines are written in `encoding`, UTF-8 when none is given.
    // The file lies where others may write (the current directory) and the program writes it
    // with administrator rights: it is opened so that it cannot be redirected
    // (Files::openForAppend). A link in its place, a file with a second name (a hard link) or a
    // folder on the way that is a junction or link is refused like a file that cannot be
    // opened: false, and the log stays closed.
    bool open(const std::string& path, std::optional<platform::CodePage> encoding = std::nullopt);
    void close();
    bool isOpen() const;

    // One entry; an empty text writes nothing. A text with line breaks carries one time stamp.
    void writeLine(const std::string& text);
    // The same, stamped with `at` in place of the time of writing: for an entry made earlier and
    // held back (a port probed side by side with others).
    void writeLine(const std::string& text, const platform::LocalTime& at);
    // One entry of raw bytes (a traced frame). With an encoding, bytes below 0x20 are shown as
    // "[XX]" and the rest is read as text in that encoding; without one the bytes go out unchanged.
    void writeBytes(const std::string& data, std::optional<platform::CodePage> encoding);
    // The same, stamped with `at` in place of the time of writing.
    void writeBytes(const std::string& data, std::optional<platform::CodePage> encoding,
                    const platform::LocalTime& at);
    void writeOpeningBanner();
    void writeClosingBanner();

private:
    // Writes one assembled UTF-8 entry in the log's encoding with one write call.
    void writeEntry(const std::string& utf8);
    void writeLineAt(const std::string& text, std::optional<platform::LocalTime> at);
    void writeBytesAt(const std::string& data, std::optional<platform::CodePage> encoding,
                      std::optional<platform::LocalTime> at);
    // The entry's stamp: `at` when given, otherwise the clock's time now.
    std::string timePrefix(std::optional<platform::LocalTime> at);
    platform::Result<std::string> encode(const std::string& utf8);

    platform::Files& files_;
    platform::Clock& clock_;
    platform::Text& text_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::AppendFile> stream_;
    platform::CodePage encoding_ = platform::CodePage::Utf8;
};
