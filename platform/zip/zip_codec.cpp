/*
 * Wraps zlib for ZIP members: Inflater and Deflater each own a z_stream set up for raw deflate and
 * end it only when setup succeeded. inflateRaw and deflateRaw hand zlib all input and the whole
 * output buffer and finish in one call, so no streaming loop is needed; crc32Of feeds the checksum
 * in pieces. Failures come back as ZipStatus with a code and a message, zlib's own text when it
 * set one.
 */
#include "platform/zip/zip_codec.h"

#include <zlib.h>

#include <limits>
#include <new>

namespace platform::zip {

namespace {

// Negative window bits: a raw stream, as ZIP stores it.
constexpr int kRawWindowBits = -MAX_WBITS;
// zlib's default memory level for deflate.
constexpr int kMemLevel = 8;

class Inflater {
public:
    Inflater() { status_ = inflateInit2(&stream_, kRawWindowBits); }
    ~Inflater() {
        if (status_ == Z_OK) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ready() const { return status_ == Z_OK; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    // Starts as an error so ready() stays false unless init returned Z_OK, and the destructor
    // never ends an unstarted stream.
    int status_ = Z_STREAM_ERROR;
};

class Deflater {
public:
    Deflater() {
        status_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits,
                               kMemLevel, Z_DEFAULT_STRATEGY);
    }
    ~Deflater() {
        if (status_ == Z_OK) {
            deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ready() const { return status_ == Z_OK; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    int status_ = Z_STREAM_ERROR;
};

std::string zlibMessage(const z_stream& stream, const char* fallback) {
    return stream.msg != nullptr ? stream.msg : fallback;
}

}  // namespace

ZipStatus inflateRaw(std::string_view compressed, char* out, size_t expectedSize) {
    // Member sizes come from 32-bit fields, so both fit zlib's uInt counters in one call.
    if (compressed.size() > std::numeric_limits<uInt>::max() ||
        expectedSize > std::numeric_limits<uInt>::max()) {
        return damaged("member too large");
    }
    Inflater inflater;
    if (!inflater.ready()) {
        return zipFailure(err::kNotEnoughMemory, "cannot start inflate");
    }
    z_stream& s = inflater.stream();
    // zlib refuses a null output pointer even when no output is expected.
    char spare = 0;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.avail_in = static_cast<uInt>(compressed.size());
    // With expectedSize 0 zlib still gets a valid pointer, but avail_out of 0 lets nothing be
    // written there.
    s.next_out = reinterpret_cast<Bytef*>(expectedSize == 0 ? &spare : out);
    s.avail_out = static_cast<uInt>(expectedSize);
    // Z_FINISH with all input and all output room at once: the call returns Z_STREAM_END only if
    // the stream ends within that room.
    const int rc = inflate(&s, Z_FINISH);
    if (rc == Z_STREAM_END) {
        // Output cannot pass avail_out, so this catches a stream that ended short: expectedSize
        // 100 with total_out 80 fails.
        if (s.total_out != expectedSize) {
            return damaged("inflated size disagrees with the recorded size");
        }
        if (s.avail_in != 0) {
            return damaged("compressed data longer than its deflate stream");
        }
        return {};
    }
    if (rc == Z_DATA_ERROR) {
        return damaged("inflate error: " + zlibMessage(s, "invalid deflate data"));
    }
    if (rc == Z_MEM_ERROR) {
        return zipFailure(err::kNotEnoughMemory, "inflate ran out of memory");
    }
    // Output full while input remains means decoding would continue past expectedSize; any other
    // stop, such as input used up before the end marker, counts as an early end.
    if (s.avail_out == 0 && s.avail_in != 0) {
        return damaged("inflated data longer than the recorded size");
    }
    return damaged("deflate stream ends early");
}

ZipResult<std::string> deflateRaw(std::string_view data) {
    if (data.size() > std::numeric_limits<uInt>::max()) {
        return zipFailure(err::kNotSupported, "member too large");
    }
    Deflater deflater;
    if (!deflater.ready()) {
        return zipFailure(err::kNotEnoughMemory, "cannot start deflate");
    }
    z_stream& s = deflater.stream();
    // The bound depends on the settings made in Deflater, so it is taken after setup.
    const uLong bound = deflateBound(&s, static_cast<uLong>(data.size()));
    std::string out;
    try {
        out.resize(bound);
    } catch (const std::bad_alloc&) {
        return zipFailure(err::kNotEnoughMemory, "no memory for the compressed data");
    }
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // deflateBound guarantees that one call with Z_FINISH completes.
    const int rc = deflate(&s, Z_FINISH);
    if (rc != Z_STREAM_END) {
        return zipFailure(err::kGenFailure, "deflate error: " + zlibMessage(s, "unknown"));
    }
    // The buffer was sized for the worst case; shrink it to the bytes zlib wrote.
    out.resize(s.total_out);
    return out;
}

uint32_t crc32Of(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes uInt lengths; feed large buffers in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    // Example: a 3 GiB buffer goes in as three calls of 2^30 bytes each, a size that fits a 32-bit
    // uInt.
    while (!data.empty()) {
        const size_t n = data.size() < kPiece ? data.size() : kPiece;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n));
        data.remove_prefix(n);
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace platform::zip
