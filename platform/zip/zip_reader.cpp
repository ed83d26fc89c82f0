/*
 * Parses a ZIP archive held whole in memory. open stores the bytes and parse locates the end of
 * central directory record, refuses Zip64 and multi-volume archives, and turns each central
 * directory record into a ZipEntry whose name is converted to UTF-8. Every use of an entry goes
 * through locateData, which checks its local header against the central record and returns a view
 * of its compressed bytes; read then copies or inflates them and checks the CRC-32. Checks and
 * reads go by the central directory's sizes, CRC and offsets.
 */
#include "platform/zip/zip_reader.h"

#include <cstdint>
#include <new>
#include <optional>

#include "platform/zip/zip_codec.h"
#include "platform/zip/zip_format.h"
#include "platform/zip/zip_names.h"

namespace platform::zip {

namespace f = format;

namespace {

// Deflate cannot do better than 1032:1 (a 258-byte match in two bits); a member that claims
// more is damaged, and refusing it keeps a forged size from making us allocate gigabytes.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Added to the ratio bound; e.g. compressedSize 100 allows at most 100 * 1032 + 1024 = 104224
// uncompressed bytes.
constexpr uint64_t kDeflateSlack = 1024;

// Compares length against size - at instead of adding at + length, so no sum can overflow: size
// 100, at 90, length 20 gives 20 > 10 and fails.
bool fits(size_t size, uint64_t at, uint64_t length) {
    return at <= size && length <= size - at;
}

// Only A..Z are folded; other bytes, UTF-8 included, must match exactly.
bool asciiEqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The end of central directory record: the last signature whose comment reaches exactly to
// the end of the data; failing that, the last one whose comment fits (bytes appended after an
// archive). npos when there is none.
size_t findEndRecord(std::string_view data) {
    if (data.size() < f::kEndOfCentralDirSize) {
        return std::string_view::npos;
    }
    const size_t last = data.size() - f::kEndOfCentralDirSize;
    // The comment is at most 0xFFFF bytes, so the record starts within that many bytes before the
    // last possible position; for a 100-byte file the search spans positions 0..78.
    const size_t first = last > f::kMaxCommentSize ? last - f::kMaxCommentSize : 0;
    size_t loose = std::string_view::npos;
    // Counts down from last to first inclusive, so the first exact match found is the last one in
    // the data.
    for (size_t pos = last + 1; pos-- > first;) {
        if (f::get32(data, pos) != f::kEndOfCentralDirSignature) {
            continue;
        }
        const size_t commentEnd =
            pos + f::kEndOfCentralDirSize + f::get16(data, pos + f::eocd::kCommentLength);
        if (commentEnd == data.size()) {
            return pos;
        }
        // Only the first loose match met, the one nearest the end, is kept.
        if (commentEnd < data.size() && loose == std::string_view::npos) {
            loose = pos;
        }
    }
    return loose;
}

// Info-ZIP writes UTF-8 names without the UTF-8 flag and adds the name once more in an extra
// block; the block counts only while its CRC matches the stored name (a tool that renamed the
// entry without knowing the block leaves a stale one).
std::optional<std::string> unicodePath(std::string_view extra, std::string_view rawName) {
    size_t pos = 0;
    // pos never passes extra.size(), since it moves past a block only after the block fits, so the
    // subtraction cannot wrap.
    while (extra.size() - pos >= f::kExtraBlockHeaderSize) {
        const uint16_t tag = f::get16(extra, pos);
        const size_t size = f::get16(extra, pos + 2);
        pos += f::kExtraBlockHeaderSize;
        // A block claiming more bytes than remain ends the scan: no Unicode path.
        if (size > extra.size() - pos) {
            break;
        }
        const std::string_view block = extra.substr(pos, size);
        // Block layout: one version byte (must be 1), the CRC-32 of the stored name in four bytes,
        // then the UTF-8 name from byte 5.
        if (tag == f::kExtraUnicodePath && block.size() >= 5 && block[0] == 1 &&
            f::get32(block, 1) == crc32Of(rawName)) {
            return std::string(block.substr(5));
        }
        pos += size;
    }
    return std::nullopt;
}

// Order of trust: the UTF-8 flag, then a matching Unicode path block, then code page 437.
std::string entryName(const std::string& rawName, uint16_t flags, std::string_view extra) {
    if ((flags & f::kFlagUtf8) != 0) {
        return rawName;
    }
    if (std::optional<std::string> unicode = unicodePath(extra, rawName)) {
        return *unicode;
    }
    return cp437ToUtf8(rawName);
}

}  // namespace

bool ZipEntry::isFolder() const {
    return isFolderName(name);
}

// parse runs after the bytes are stored, reading them in place; a failed parse becomes the
// ZipResult's error.
ZipResult<ZipReader> ZipReader::open(std::string archive) {
    ZipReader reader;
    reader.archive_ = std::move(archive);
    ZipStatus parsed = reader.parse();
    if (!parsed) {
        return parsed;
    }
    return reader;
}

// Keeps the reading or parsing error code and prefixes the quoted path to the message.
ZipResult<ZipReader> ZipReader::openFile(Files& files, const std::string& path) {
    Result<std::string> bytes = files.readFile(path);
    if (!bytes) {
        return zipFailure(bytes.code(), "cannot read archive " + quoted(path));
    }
    ZipResult<ZipReader> reader = open(std::move(bytes).value());
    if (!reader) {
        return zipFailure(reader.code(), quoted(path) + ": " + reader.message());
    }
    return reader;
}

ZipStatus ZipReader::parse() {
    const std::string_view data = archive_;
    const size_t end = findEndRecord(data);
    if (end == std::string_view::npos) {
        return damaged("not a ZIP archive: no end of central directory record");
    }
    // A Zip64 end locator sits immediately before the end record; finding its signature there
    // refuses the archive.
    if (end >= f::kZip64EndLocatorSize &&
        f::get32(data, end - f::kZip64EndLocatorSize) == f::kZip64EndLocatorSignature) {
        return zipFailure(err::kNotSupported, "Zip64 archives are not supported");
    }
    const uint16_t disk = f::get16(data, end + f::eocd::kDiskNumber);
    const uint16_t dirDisk = f::get16(data, end + f::eocd::kCentralDirDisk);
    const uint16_t onDisk = f::get16(data, end + f::eocd::kEntriesOnDisk);
    const uint16_t total = f::get16(data, end + f::eocd::kTotalEntries);
    const uint32_t dirSize = f::get32(data, end + f::eocd::kCentralDirSize);
    const uint32_t dirOffset = f::get32(data, end + f::eocd::kCentralDirOffset);
    if (total == f::kZip64Marker16 || dirSize == f::kZip64Marker32 ||
        dirOffset == f::kZip64Marker32) {
        return zipFailure(err::kNotSupported, "Zip64 archives are not supported");
    }
    // In a single-volume archive both disk numbers are 0 and the entries on this disk are all
    // entries.
    if (disk != 0 || dirDisk != 0 || onDisk != total) {
        return zipFailure(err::kNotSupported, "multi-volume archives are not supported");
    }
    // The directory must lie wholly before the end record, not merely inside the data.
    if (!fits(end, dirOffset, dirSize)) {
        return damaged("central directory lies outside the archive");
    }
    // Kept as the bound for local headers and member data, which must all lie before the
    // directory.
    centralDirOffset_ = dirOffset;

    size_t pos = dirOffset;
    const size_t dirEnd = size_t{dirOffset} + dirSize;
    // total is a 16-bit count, so this reservation is bounded.
    entries_.reserve(total);
    for (uint32_t i = 0; i < total; ++i) {
        if (!fits(dirEnd, pos, f::kCentralHeaderSize) ||
            f::get32(data, pos) != f::kCentralHeaderSignature) {
            return damaged("bad central directory record " + std::to_string(i));
        }
        const size_t nameLength = f::get16(data, pos + f::central::kNameLength);
        const size_t extraLength = f::get16(data, pos + f::central::kExtraLength);
        // The record is the fixed 46 bytes plus name, extra and comment, each up to 65535 bytes.
        const size_t recordLength = f::kCentralHeaderSize + nameLength + extraLength +
                                    f::get16(data, pos + f::central::kCommentLength);
        if (!fits(dirEnd, pos, recordLength)) {
            return damaged("central directory record " + std::to_string(i) +
                           " runs past the directory");
        }
        ZipEntry e;
        e.rawName = std::string(data.substr(pos + f::kCentralHeaderSize, nameLength));
        e.flags = f::get16(data, pos + f::central::kFlags);
        e.method = f::get16(data, pos + f::central::kMethod);
        e.dosTime = f::get16(data, pos + f::central::kTime);
        e.dosDate = f::get16(data, pos + f::central::kDate);
        e.crc32 = f::get32(data, pos + f::central::kCrc32);
        e.compressedSize = f::get32(data, pos + f::central::kCompressedSize);
        e.uncompressedSize = f::get32(data, pos + f::central::kUncompressedSize);
        e.externalAttributes = f::get32(data, pos + f::central::kExternalAttributes);
        e.localHeaderOffset = f::get32(data, pos + f::central::kLocalHeaderOffset);
        // The central extra field follows the name; it may carry the Unicode path.
        e.name = entryName(e.rawName, e.flags,
                           data.substr(pos + f::kCentralHeaderSize + nameLength, extraLength));
        if (e.compressedSize == f::kZip64Marker32 || e.uncompressedSize == f::kZip64Marker32 ||
            e.localHeaderOffset == f::kZip64Marker32) {
            return zipFailure(err::kNotSupported, "Zip64 entry " + quoted(e.name));
        }
        // Only the fixed local header is bounded here; locateData checks the rest when the entry
        // is used.
        if (!fits(dirOffset, e.localHeaderOffset, f::kLocalHeaderSize)) {
            return damaged("entry " + quoted(e.name) + " has its header outside the archive");
        }
        entries_.push_back(std::move(e));
        pos += recordLength;
    }
    // Records must fill the declared directory size exactly; a shorter sum is refused too.
    if (pos != dirEnd) {
        return damaged("central directory size disagrees with its records");
    }
    return {};
}

// Linear search on the UTF-8 name; with duplicate names the first entry wins.
const ZipEntry* ZipReader::find(std::string_view name) const {
    for (const ZipEntry& e : entries_) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// Same as find but folds ASCII letters only.
const ZipEntry* ZipReader::findIgnoreCase(std::string_view name) const {
    for (const ZipEntry& e : entries_) {
        if (asciiEqualIgnoreCase(e.name, name)) {
            return &e;
        }
    }
    return nullptr;
}

// Runs every header and bounds check of read without copying or inflating data.
ZipStatus ZipReader::checkEntry(const ZipEntry& entry) const {
    ZipResult<std::string_view> located = locateData(entry);
    return located ? ZipStatus() : located.error();
}

ZipResult<std::string_view> ZipReader::locateData(const ZipEntry& entry) const {
    const std::string_view data = archive_;
    const std::string name = quoted(entry.name);
    // Traditional and strong encryption flags in the central record are both refused.
    if ((entry.flags & (f::kFlagEncrypted | f::kFlagStrongEncryption)) != 0) {
        return zipFailure(err::kNotSupported, "entry " + name + " is encrypted");
    }
    if (entry.method != f::kMethodStored && entry.method != f::kMethodDeflated) {
        return zipFailure(err::kNotSupported, "entry " + name + " uses compression method " +
                                                  std::to_string(entry.method));
    }
    const size_t at = entry.localHeaderOffset;
    // The local header, like the data after it, must end before the central directory.
    if (!fits(centralDirOffset_, at, f::kLocalHeaderSize) ||
        f::get32(data, at) != f::kLocalHeaderSignature) {
        return damaged("bad local header of entry " + name);
    }
    const uint16_t localFlags = f::get16(data, at + f::local::kFlags);
    const size_t nameLength = f::get16(data, at + f::local::kNameLength);
    const size_t extraLength = f::get16(data, at + f::local::kExtraLength);
    if (!fits(centralDirOffset_, at + f::kLocalHeaderSize, nameLength + extraLength)) {
        return damaged("local header of entry " + name + " runs past the data");
    }
    // Compared as stored bytes, before any name conversion.
    if (data.substr(at + f::kLocalHeaderSize, nameLength) != entry.rawName) {
        return damaged("local header of entry " + name + " names another file");
    }
    // Local flags are checked too, since the data is read through this header.
    if ((localFlags & (f::kFlagEncrypted | f::kFlagStrongEncryption)) != 0) {
        return zipFailure(err::kNotSupported, "entry " + name + " is encrypted");
    }
    if (f::get16(data, at + f::local::kMethod) != entry.method) {
        return damaged("local header of entry " + name + " disagrees on the method");
    }
    // With a data descriptor the local header may hold zeros; the central directory is the
    // authority for sizes and CRC then.
    if ((localFlags & f::kFlagDataDescriptor) == 0 &&
        (f::get32(data, at + f::local::kCrc32) != entry.crc32 ||
         f::get32(data, at + f::local::kCompressedSize) != entry.compressedSize ||
         f::get32(data, at + f::local::kUncompressedSize) != entry.uncompressedSize)) {
        return damaged("local header of entry " + name + " disagrees on size or CRC");
    }
    // The local extra field may differ in length from the central one, so the data start is found
    // from the local lengths.
    const size_t start = at + f::kLocalHeaderSize + nameLength + extraLength;
    if (!fits(centralDirOffset_, start, entry.compressedSize)) {
        return damaged("data of entry " + name + " runs past the archive");
    }
    // Stored data is copied as is, so both sizes must match.
    if (entry.method == f::kMethodStored && entry.compressedSize != entry.uncompressedSize) {
        return damaged("stored entry " + name + " has two different sizes");
    }
    // Example: compressedSize 10 allows at most 11344 bytes; a claim of 1 GB from 10 bytes fails
    // before any allocation.
    if (entry.method == f::kMethodDeflated &&
        entry.uncompressedSize > entry.compressedSize * kMaxDeflateRatio + kDeflateSlack) {
        return damaged("entry " + name + " claims an impossible size");
    }
    return data.substr(start, entry.compressedSize);
}

ZipResult<std::string> ZipReader::read(const ZipEntry& entry) const {
    ZipResult<std::string_view> located = locateData(entry);
    if (!located) {
        return located.error();
    }
    std::string content;
    if (entry.method == f::kMethodStored) {
        content.assign(*located);
    } else {
        try {
            // Allocation follows the uncompressed size, which the ratio check has bounded; running
            // out of memory becomes err::kNotEnoughMemory.
            content.resize(entry.uncompressedSize);
        } catch (const std::bad_alloc&) {
            return zipFailure(err::kNotEnoughMemory,
                              "no memory for entry " + quoted(entry.name) + " of " +
                                  std::to_string(entry.uncompressedSize) + " bytes");
        }
        // Fails unless the stream decodes to exactly uncompressedSize bytes and uses all the
        // located data.
        ZipStatus inflated = inflateRaw(*located, content.data(), content.size());
        if (!inflated) {
            return zipFailure(inflated.code(),
                              "entry " + quoted(entry.name) + ": " + inflated.message());
        }
    }
    // The CRC covers the uncompressed bytes for both methods.
    if (crc32Of(content) != entry.crc32) {
        return damaged("CRC-32 mismatch in entry " + quoted(entry.name));
    }
    return content;
}

// Exact-name lookup; err::kFileNotFound when absent.
ZipResult<std::string> ZipReader::read(std::string_view name) const {
    const ZipEntry* entry = find(name);
    if (entry == nullptr) {
        return zipFailure(err::kFileNotFound, "no entry " + quoted(name));
    }
    return read(*entry);
}

}  // namespace platform::zip
