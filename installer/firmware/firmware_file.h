#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A firmware image open for reading.
class FirmwareFile {
public:
    virtual ~FirmwareFile() = default;
    // The file's size in bytes.
    virtual uint64_t Size() const = 0;
    // Reads the next bytes, up to count; returns how many arrived (fewer at the end of the file).
    virtual size_t Read(uint8_t* buffer, size_t count) = 0;
};

// The image with these bytes, read from the start. The flash never opens an image by its path:
// it writes bytes that were read and checked once (see ReadShippedImage).
std::unique_ptr<FirmwareFile> OpenFirmwareBytes(std::string bytes);
