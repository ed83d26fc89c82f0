/*
 * Keeps a checked image's bytes in memory behind FirmwareFile and reads them forward from the
 * start.
 */
#include "installer/firmware/firmware_file.h"

#include <algorithm>
#include <cstring>

namespace {

// An image is some tens of kilobytes: it is held whole.
class FirmwareBytes : public FirmwareFile {
public:
    explicit FirmwareBytes(std::string content) : content_(std::move(content)) {}

    uint64_t Size() const override { return content_.size(); }

    size_t Read(uint8_t* buffer, size_t count) override {
        // Each read is clamped to what is left: with 100 bytes at position 96, a read of 10 copies
        // 4, and at the end a read returns 0.
        const size_t n = std::min(count, content_.size() - position_);
        std::memcpy(buffer, content_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    std::string content_;
    size_t position_ = 0;
};

}  // namespace

std::unique_ptr<FirmwareFile> OpenFirmwareBytes(std::string bytes) {
    return std::make_unique<FirmwareBytes>(std::move(bytes));
}
