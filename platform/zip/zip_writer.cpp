/*
 * Builds a ZIP archive in two growing buffers. add() appends each entry's local header and data to
 * body_, and its central directory record to directory_. finish() joins the two buffers and
 * appends the end record. Every limit is checked before either buffer is written, so a refused
 * entry leaves both unchanged. Every entry gets the one DOS stamp packed at construction.
 */
#include "platform/zip/zip_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/zip/zip_codec.h"
#include "platform/zip/zip_format.h"

namespace platform::zip {

namespace f = format;

namespace {

// Every offset and size field is 32-bit, so the whole archive, end record included, must stay
// below this.
constexpr uint64_t kMaxArchiveSize = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kMaxEntries = 0xFFFF;
constexpr size_t kMaxNameLength = 0xFFFF;

// Packs a time into DOS fields: halved seconds in bits 0-4, minute in bits 5-10 and hour in bits
// 11-15. For example 14:05:31 gives (14<<11)|(5<<5)|15 = 28847. Out-of-range fields are clamped
// rather than refused.
void dosStamp(const LocalTime& t, uint16_t& time, uint16_t& date) {
    if (t.year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (t.year > 2107) {
        time = (23 << 11) | (59 << 5) | (58 / 2);
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    const int month = std::clamp(t.month, 1, 12);
    const int day = std::clamp(t.day, 1, 31);
    date = static_cast<uint16_t>(((t.year - 1980) << 9) | (month << 5) | day);
    time = static_cast<uint16_t>((std::clamp(t.hour, 0, 23) << 11) |
                                 (std::clamp(t.minute, 0, 59) << 5) |
                                 (std::clamp(t.second, 0, 59) / 2));
}

bool hasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

}  // namespace

ZipWriter::ZipWriter(const LocalTime& stamp) {
    dosStamp(stamp, dosTime_, dosDate_);
}

ZipStatus ZipWriter::addFile(std::string_view name, std::string_view content) {
    return add(std::string(name), content, false);
}

ZipStatus ZipWriter::addFolder(std::string_view name) {
    std::string folder(name);
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) {
        folder += '/';
    }
    return add(std::move(folder), {}, true);
}

ZipStatus ZipWriter::add(std::string name, std::string_view content, bool folder) {
    // Separators are unified first, so a name of "\\" becomes "/" and is refused below, as is the
    // "/" that addFolder makes from an empty name.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name == "/") {
        return zipFailure(err::kInvalidParameter, "entry without a name");
    }
    if (name.size() > kMaxNameLength) {
        return zipFailure(err::kInvalidParameter, "entry name too long");
    }
    if (count_ >= kMaxEntries) {
        return zipFailure(err::kNotSupported, "more than 65535 entries need Zip64");
    }

    uint16_t method = f::kMethodStored;
    std::string deflated;
    // Folders and empty files are never deflated. The deflated form is kept only when it is
    // strictly smaller, so content that deflates to as many bytes or more is stored as given.
    if (!folder && !content.empty()) {
        ZipResult<std::string> packed = deflateRaw(content);
        if (!packed) {
            return packed.error();
        }
        if (packed->size() < content.size()) {
            method = f::kMethodDeflated;
            deflated = std::move(packed).value();
        }
    }
    const std::string_view data = method == f::kMethodDeflated ? deflated : content;
    const uint64_t offset = body_.size();
    // Sizes are summed in 64 bits: the body with this local header, name and data, then the
    // directory with this record and name, then the end record. The uncompressed size is checked
    // on its own because it is also a 32-bit field.
    const uint64_t newSize = offset + f::kLocalHeaderSize + name.size() + data.size();
    const uint64_t directorySize = directory_.size() + f::kCentralHeaderSize + name.size();
    if (newSize + directorySize + f::kEndOfCentralDirSize >= kMaxArchiveSize ||
        content.size() >= kMaxArchiveSize) {
        return zipFailure(err::kNotSupported, "archive larger than 4 GiB needs Zip64");
    }

    // The CRC is always computed over the uncompressed content, whichever method is used.
    const uint32_t crc = crc32Of(content);
    const uint16_t flags = hasNonAscii(name) ? f::kFlagUtf8 : 0;
    const uint16_t needed = method == f::kMethodDeflated ? f::kVersionDeflated : f::kVersionStored;
    const auto nameLength = static_cast<uint16_t>(name.size());

    f::put32(body_, f::kLocalHeaderSignature);
    f::put16(body_, needed);
    f::put16(body_, flags);
    f::put16(body_, method);
    f::put16(body_, dosTime_);
    f::put16(body_, dosDate_);
    f::put32(body_, crc);
    f::put32(body_, static_cast<uint32_t>(data.size()));
    f::put32(body_, static_cast<uint32_t>(content.size()));
    f::put16(body_, nameLength);
    f::put16(body_, 0);  // extra field
    body_ += name;
    body_ += data;

    f::put32(directory_, f::kCentralHeaderSignature);
    f::put16(directory_, f::kVersionMadeByDos);
    f::put16(directory_, needed);
    f::put16(directory_, flags);
    f::put16(directory_, method);
    f::put16(directory_, dosTime_);
    f::put16(directory_, dosDate_);
    f::put32(directory_, crc);
    f::put32(directory_, static_cast<uint32_t>(data.size()));
    f::put32(directory_, static_cast<uint32_t>(content.size()));
    f::put16(directory_, nameLength);
    f::put16(directory_, 0);  // extra field
    f::put16(directory_, 0);  // comment
    f::put16(directory_, 0);  // disk number
    f::put16(directory_, 0);  // internal attributes
    f::put32(directory_, folder ? f::kDosAttributeDirectory : 0);
    // Fits in 32 bits because offset is below newSize, which passed the check above.
    f::put32(directory_, static_cast<uint32_t>(offset));
    directory_ += name;
    ++count_;
    return {};
}

std::string ZipWriter::finish() {
    std::string archive = std::move(body_);
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory_;
    f::put32(archive, f::kEndOfCentralDirSignature);
    f::put16(archive, 0);  // this disk
    f::put16(archive, 0);  // disk of the central directory
    // Entries on this disk and in total. count_ is at most 65535 because add refuses more.
    f::put16(archive, static_cast<uint16_t>(count_));
    f::put16(archive, static_cast<uint16_t>(count_));
    f::put32(archive, static_cast<uint32_t>(directory_.size()));
    f::put32(archive, directoryOffset);
    f::put16(archive, 0);  // comment
    // The buffers and count are reset so the next add starts a fresh archive; the DOS stamp is
    // kept.
    body_.clear();
    directory_.clear();
    count_ = 0;
    return archive;
}

}  // namespace platform::zip
