#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

// A firmware image file open for reading.
class FirmwareFile {
public:
    virtual ~FirmwareFile() = default;
    // The file's size in bytes.
    virtual uint64_t Size() const = 0;
    // Reads the next bytes, up to count; returns how many arrived (fewer at the end of the file).
    virtual size_t Read(uint8_t* buffer, size_t count) = 0;
};

// Opens the image at path; none when it cannot be read.
std::unique_ptr<FirmwareFile> OpenFirmwareFile(platform::Files& files, const std::string& path);
