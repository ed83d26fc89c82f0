#include "nvbackup/nvbackup_program.h"

#include <algorithm>
#include <cstdio>

#include "nvbackup/command_line.h"
#include "nvbackup/hex_text.h"
#include "nvbackup/link_bytes.h"
#include "nvbackup/memory_areas.h"
#include "nvbackup/text_numbers.h"

namespace nvbackup {
namespace {

constexpr uint8_t kVersionQuery = 0x02;
constexpr uint8_t kReadMemory = 0x91;
constexpr uint8_t kWriteMemory = 0x97;
// One buffer serves both areas in read mode; the FRAM step starts with what NVR left in it.
constexpr size_t kTransferBytes = 65537;
// Appended to an image file's name for the file that is written before it replaces the image.
constexpr const char* kTemporarySuffix = ".tmp";

void printUsage(Console& console) {
    console.WriteLine("Usage : NvBackup Port Baudrate Mode NVR-File FRAM-File");
    console.WriteLine("      where Port = COM1,COM2 ...");
    console.WriteLine("            BaudRate = 9600, 19200, 38400, 57600, 115200");
    console.WriteLine("            Mode = R to read and W to write");
}

std::string progressText(const char* verb, uint32_t done, uint32_t size) {
    char text[64];
    std::snprintf(text, sizeof text, "\r%s %d bytes of %d ", verb, static_cast<int>(done),
                  static_cast<int>(size));
    return text;
}

class BackupRun {
public:
    BackupRun(TRegistrator& link, platform::Files& files, Console& console,
              const ProgramOptions& options)
        : link_(link), files_(files), console_(console), options_(options) {}

    int Run(const CommandLine& line) {
        if (!link_.Open(line.port, line.baudRate, false, false)) {
            console_.WriteLine("Error port <" + line.port + ">opening.");
            return end(kExitFailed);
        }
        int32_t version = 0;
        if (!queryVersion(version)) {
            console_.WriteLine("Error data exchange");
            return end(kExitFailed);
        }
        const MemoryArea nvr = NvrArea();
        const MemoryArea fram = FramArea(version);
        bool filesWritten = true;
        if (line.mode == Mode::Write) {
            // Both images are read and checked before anything goes to the printer, so a bad
            // file never leaves one area restored and the other not.
            std::string nvrImage;
            std::string framImage;
            if (!loadImage(line.nvrFile, nvr.size, nvrImage) ||
                !loadImage(line.framFile, fram.size, framImage)) {
                return end(kExitFailed);
            }
            if (!writeArea(nvr, nvrImage) || !writeArea(fram, framImage)) {
                return end(kExitFailed);
            }
        } else {
            if (!readArea(nvr, line.nvrFile, filesWritten) ||
                !readArea(fram, line.framFile, filesWritten)) {
                return end(kExitFailed);
            }
        }
        link_.Close();
        console_.WriteLine("Finished.");
        return filesWritten ? kExitFinished : kExitFailed;
    }

private:
    int end(int status) {
        link_.Close();
        return status;
    }

    bool queryVersion(int32_t& version) {
        std::vector<std::string> params{"2"};
        return link_.SendCommand(kVersionQuery, "", params) && params.size() >= 2 &&
               ParseWholeNumber(params[1], version);
    }

    // Only the area's size is read: a longer file gives its start, and a path that names a
    // device or pipe instead of a file fails at once instead of being read without end.
    bool loadImage(const std::string& path, uint32_t size, std::string& image) {
        auto read = files_.readFilePrefix(path, size);
        if (!read || read.value().size() < size) {
            console_.WriteLine("Error file <" + path + "> reading ...");
            return false;
        }
        image = std::move(read.value());
        return true;
    }

    // The image goes to a temporary file beside the target, which replaces the target only when
    // it was written whole: a failed write leaves the previous backup as it was.
    bool saveImage(const std::string& path, const std::string& image) {
        const std::string temporary = path + kTemporarySuffix;
        platform::Status saved = files_.writeFile(temporary, image);
        if (saved) {
            saved = files_.replaceFile(temporary, path);
        }
        if (!saved) {
            (void)files_.removeFile(temporary);
        }
        return saved.ok();
    }

    void progress(const char* verb, uint32_t done, uint32_t size) {
        console_.Write(progressText(verb, done, size));
        console_.Flush();
    }

    bool writeArea(const MemoryArea& area, const std::string& image) {
        console_.WriteLine("Writing " + area.name + " ...");
        uint32_t offset = 0;
        while (offset < area.size) {
            const uint32_t count = std::min(kBlockBytes, area.size - offset);
            std::vector<std::string> params{
                area.writeField, std::to_string(area.baseAddress + offset), std::to_string(count),
                ToHexUpper(reinterpret_cast<const uint8_t*>(image.data()) + offset, count)};
            if (!link_.SendCommand(kWriteMemory, "", params)) {
                console_.WriteLine("Error data exchange");
                return false;
            }
            offset += count;
            progress("Writed", offset, area.size);
        }
        console_.WriteLine(progressText("Writed", offset, area.size));
        return true;
    }

    bool readArea(const MemoryArea& area, const std::string& file, bool& filesWritten) {
        console_.WriteLine("Reading " + area.name + " ...");
        uint32_t offset = 0;
        int attempts = 0;
        while (offset < area.size) {
            const uint32_t count = std::min(kBlockBytes, area.size - offset);
            std::vector<std::string> params{
                area.readField, std::to_string(area.baseAddress + offset), std::to_string(count)};
            if (!link_.SendCommand(kReadMemory, "", params)) {
                // The printer refused: stop. The link failed: ask for the block again, but not
                // for ever, so an unplugged printer ends the run.
                if (link_.ErrNo < kFirstLinkError || ++attempts >= options_.maxBlockAttempts) {
                    console_.WriteLine("Error data exchange");
                    return false;
                }
                continue;
            }
            attempts = 0;
            std::string hex = params.empty() ? std::string() : params[0];
            std::transform(hex.begin(), hex.end(), hex.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
            HexToBytes(hex, buffer_.data() + offset, count);
            offset += count;
            progress("Readed", offset, area.size);
        }
        console_.WriteLine(progressText("Readed", offset, area.size));
        const std::string image(reinterpret_cast<const char*>(buffer_.data()), area.size);
        if (!saveImage(file, image)) {
            console_.WriteLine("Error file <" + file + "> writing ...");
            filesWritten = false;
        }
        return true;
    }

    TRegistrator& link_;
    platform::Files& files_;
    Console& console_;
    const ProgramOptions& options_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kTransferBytes, 0);
};

}  // namespace

int RunNvBackup(const std::vector<std::string>& args, TRegistrator& link, platform::Files& files,
                Console& console, const ProgramOptions& options) {
    console.SetTitle("NvBackup");
    CommandLine line;
    switch (ParseCommandLine(args, line)) {
        case ArgsVerdict::Usage:
            printUsage(console);
            return kExitRejected;
        case ArgsVerdict::BadSpeed:
            return kExitRejected;
        case ArgsVerdict::Accepted:
            break;
    }
    return BackupRun(link, files, console, options).Run(line);
}

}  // namespace nvbackup
