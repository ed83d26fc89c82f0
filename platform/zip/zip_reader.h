#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/zip/zip_error.h"

namespace platform::zip {

// One member as the central directory describes it.
struct ZipEntry {
    // UTF-8. A name stored without the UTF-8 flag is taken from Info-ZIP's Unicode path extra
    // block when there is a valid one, else converted from CP437.
    std::string name;
    std::string rawName;  // the name's bytes as stored
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
    uint32_t externalAttributes = 0;

    // A folder entry: its name ends with '/' (or '\\').
    bool isFolder() const;
};

// A ZIP archive held in memory. Opening checks the end record and the whole central directory;
// members are located and checked when they are read. Every offset and size is checked against
// the buffer before use, so a damaged archive gives an error, never a read outside the bytes.
// Zip64 archives and multi-volume archives are refused with err::kNotSupported.
// A reader is immutable after opening; reads from several threads at once are safe.
class ZipReader {
public:
    // Takes the archive's bytes.
    static ZipResult<ZipReader> open(std::string archive);
    // Reads the file through files; its error code is passed through when it cannot be read.
    static ZipResult<ZipReader> openFile(Files& files, const std::string& path);

    // In central directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The first entry with exactly this name, or null.
    const ZipEntry* find(std::string_view name) const;
    // The first entry whose name equals this one with ASCII letters compared without case
    // (for members such as "META-INF/MANIFEST.MF" that tools write in varying case), or null.
    const ZipEntry* findIgnoreCase(std::string_view name) const;

    // The member's content, inflated when it is deflated, its size and CRC-32 checked against
    // the central directory. Fails with err::kNotSupported for an encrypted member or another
    // compression method, err::kInvalidData for damage, err::kNotEnoughMemory when the declared
    // size cannot be allocated. entry must come from this reader's entries().
    ZipResult<std::string> read(const ZipEntry& entry) const;
    // As above for the entry found by find(name); err::kFileNotFound when there is none.
    ZipResult<std::string> read(std::string_view name) const;

    // Everything read() checks except the data itself: the local header, its agreement with
    // the central directory, the bounds of the data, the method and the encryption flag.
    ZipStatus checkEntry(const ZipEntry& entry) const;

private:
    ZipReader() = default;
    ZipStatus parse();
    ZipResult<std::string_view> locateData(const ZipEntry& entry) const;

    std::string archive_;
    std::vector<ZipEntry> entries_;
    size_t centralDirOffset_ = 0;
};

}  // namespace platform::zip
