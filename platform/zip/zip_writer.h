#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/zip/zip_error.h"

namespace platform::zip {

// Builds a ZIP archive in memory. Files are deflated (zlib's default level) or stored when
// deflate does not make them smaller; every entry carries the stamp given at construction as its
// DOS date and time (years before 1980 become 1980-01-01, after 2107 become 2107-12-31). Names
// are UTF-8: '\\' is written as '/', and a name with non-ASCII characters gets the UTF-8 flag.
// No Zip64: an archive that would pass 65535 entries or 4 GiB is refused.
class ZipWriter {
public:
    explicit ZipWriter(const LocalTime& stamp);

    // Adds a file entry. A failed add leaves the archive as it was.
    ZipStatus addFile(std::string_view name, std::string_view content);
    // Adds a folder entry; a '/' is appended to the name unless it ends with a separator.
    ZipStatus addFolder(std::string_view name);

    // The archive's bytes: the entries added so far, the central directory and the end record.
    // The writer is empty afterwards and can build another archive with the same stamp.
    std::string finish();

private:
    ZipStatus add(std::string name, std::string_view content, bool folder);

    uint16_t dosTime_ = 0;
    uint16_t dosDate_ = 0;
    std::string body_;       // local headers and data
    std::string directory_;  // central directory records
    uint32_t count_ = 0;
};

}  // namespace platform::zip
