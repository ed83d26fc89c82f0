#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Record layouts of the ZIP format (PKWARE APPNOTE), little-endian, and the helpers that read
// and write their fields. Only what the reader and writer use: no Zip64, no encryption.
namespace platform::zip::format {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndLocatorSignature = 0x07064b50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

// Fixed parts; the variable name, extra field and comment follow.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfCentralDirSize = 22;
inline constexpr size_t kZip64EndLocatorSize = 20;
inline constexpr size_t kMaxCommentSize = 0xFFFF;

// Field offsets inside the local file header.
namespace local {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kVersionNeeded = 4;
inline constexpr size_t kFlags = 6;
inline constexpr size_t kMethod = 8;
inline constexpr size_t kTime = 10;
inline constexpr size_t kDate = 12;
inline constexpr size_t kCrc32 = 14;
inline constexpr size_t kCompressedSize = 18;
inline constexpr size_t kUncompressedSize = 22;
inline constexpr size_t kNameLength = 26;
inline constexpr size_t kExtraLength = 28;
}  // namespace local

// Field offsets inside the central directory file header.
namespace central {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kVersionMadeBy = 4;
inline constexpr size_t kVersionNeeded = 6;
inline constexpr size_t kFlags = 8;
inline constexpr size_t kMethod = 10;
inline constexpr size_t kTime = 12;
inline constexpr size_t kDate = 14;
inline constexpr size_t kCrc32 = 16;
inline constexpr size_t kCompressedSize = 20;
inline constexpr size_t kUncompressedSize = 24;
inline constexpr size_t kNameLength = 28;
inline constexpr size_t kExtraLength = 30;
inline constexpr size_t kCommentLength = 32;
inline constexpr size_t kDiskStart = 34;
inline constexpr size_t kInternalAttributes = 36;
inline constexpr size_t kExternalAttributes = 38;
inline constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central

// Field offsets inside the end of central directory record.
namespace eocd {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kDiskNumber = 4;
inline constexpr size_t kCentralDirDisk = 6;
inline constexpr size_t kEntriesOnDisk = 8;
inline constexpr size_t kTotalEntries = 10;
inline constexpr size_t kCentralDirSize = 12;
inline constexpr size_t kCentralDirOffset = 16;
inline constexpr size_t kCommentLength = 20;
}  // namespace eocd

// Extra field blocks: a 2-byte tag and a 2-byte size before the data.
inline constexpr size_t kExtraBlockHeaderSize = 4;
// Info-ZIP's Unicode path: version 1, CRC-32 of the stored name, the name in UTF-8.
inline constexpr uint16_t kExtraUnicodePath = 0x7075;

// General purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 1u << 0;
inline constexpr uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr uint16_t kFlagStrongEncryption = 1u << 6;
inline constexpr uint16_t kFlagUtf8 = 1u << 11;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// "Version needed to extract": 1.0 for stored data and folders, 2.0 for deflate.
inline constexpr uint16_t kVersionStored = 10;
inline constexpr uint16_t kVersionDeflated = 20;
// "Version made by": host system 0 (MS-DOS and Windows attributes), format version 2.0.
inline constexpr uint16_t kVersionMadeByDos = 20;
inline constexpr uint32_t kDosAttributeDirectory = 0x10;

// Values that mean "the real value is in a Zip64 record".
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

// Callers check the bounds: these read bytes [at, at+2) and [at, at+4) of data.
inline uint16_t get16(std::string_view data, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1])
                                                                      << 8);
}

inline uint32_t get32(std::string_view data, size_t at) {
    return static_cast<uint32_t>(get16(data, at)) | static_cast<uint32_t>(get16(data, at + 2))
                                                        << 16;
}

inline void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

inline void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace platform::zip::format
